#!/usr/bin/env bash
# Builds the Debian packages in Release: pebbletone, pebbletone-lv2, libsonarithN and libsonarith-dev.
#   scripts/package.sh [OUTPUT-DIR]
# The packages land in OUTPUT-DIR (default build/packages); their names are printed, one a line,
# on the last lines. The build folder is build/release-pkg (PT_PACKAGE_BUILD_DIR), without tests and
# benchmarks; compilers run through ccache and with Debian's hardening flags.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/packages}")"
build="${PT_PACKAGE_BUILD_DIR:-$root/build/release-pkg}"
[ -n "${PT_SKIP_DEPS:-}" ] || bash "$root/scripts/install-deps.sh"

# The hardening flags of a Debian build; the optimisation level and debug information stay CMake's
# (Release, and the packages are stripped).
flags() { dpkg-buildflags --get "$1" | tr ' ' '\n' | grep -Ev '^(-O[0-9s]?|-g)$' | tr '\n' ' '; }
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(flags CPPFLAGS) $(flags CFLAGS)"
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags="$(flags LDFLAGS)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DPT_BUILD_TESTS=OFF -DPT_BUILD_BENCH=OFF -DPT_SANITIZE=OFF -DPT_TSAN=OFF -DPT_FUZZ=OFF \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
nice cmake --build "$build" -j "${PT_JOBS:-2}"

mkdir -p "$out"
rm -f "$out"/*.deb
(cd "$build" && nice cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
