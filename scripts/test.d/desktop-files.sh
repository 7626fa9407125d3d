#!/usr/bin/env bash
# Installs the program into a scratch prefix and checks its desktop integration: the launcher is a
# valid desktop entry, and the MIME database built from the installed type maps *.pebbletone to
# the "Pebbletone Project" type that the launcher opens.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PT_TEST_BUILD_DIR:-$root/build/test-asan}"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
desktop-file-validate "$share/applications/pebbletone.desktop"
grep -qx 'MimeType=application/x-pebbletone-project;' "$share/applications/pebbletone.desktop"
test -s "$share/icons/hicolor/scalable/apps/pebbletone.svg"
test -s "$share/icons/hicolor/scalable/mimetypes/application-x-pebbletone-project.svg"

XDG_DATA_DIRS="$share:/usr/local/share:/usr/share" update-mime-database "$share/mime"
grep -q '^application/x-pebbletone-project:\*\.pebbletone$' "$share/mime/globs"
grep -q 'Pebbletone Project' "$share/mime/application/x-pebbletone-project.xml"
echo "desktop files: ok"
