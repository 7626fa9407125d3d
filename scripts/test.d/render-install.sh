#!/usr/bin/env bash
# Installs the programs into a scratch prefix and checks that pebbletone-render is installed beside
# pebbletone and runs with no display and without Qt's GUI modules.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
bin="$prefix/bin"
test -x "$bin/pebbletone"
test -x "$bin/pebbletone-render"
if ldd "$bin/pebbletone-render" | grep -Eq 'libQt6(Gui|Widgets)'; then
  echo "pebbletone-render links a Qt GUI module" >&2
  exit 1
fi
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
types="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/pebbletone-render" --list-types)"
grep -q $'^WAVE\t' <<<"$types"
echo "pebbletone-render install: ok"
