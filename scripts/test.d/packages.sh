#!/usr/bin/env bash
# The Debian packages as a user meets them: scripts/package.sh builds them (Release); lintian checks
# them, desktop-file-validate and appstreamcli their desktop entry and AppStream file; apt-get
# installs them. Then the installed programs and library are used: pebbletone-render lists its
# types and renders a project, its manual page shows every option of --help, pebbletone opens a
# window on a private Xvfb, the LV2 plugin lies where hosts find it, the library's example builds
# against the development package (CMake package and pkg-config). Finally the packages are purged, with whatever apt-get installed for
# them, and the system must be as before: the same packages, none of the packages' files left.
# Runs as root or through sudo; one run at a time on a machine (a lock in /tmp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
started=$SECONDS
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

exec {lock}>/tmp/pebbletone-package-stage.lock
flock -w 1800 "$lock"

work="$(mktemp -d)"
xvfb=""
app=""
installed=()
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ "${#installed[@]}" -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get purge -y -q "${installed[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build -----------------------------------------------------------------------------------
debs="$work/debs"
bash "$root/scripts/package.sh" "$debs" >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
mapfile -t files < <(ls "$debs"/*.deb)
mapfile -t packages < <(for f in "${files[@]}"; do dpkg-deb -f "$f" Package; done)
echo "packages: ${packages[*]} ($((SECONDS - started)) s)"
[ "${#files[@]}" -eq 4 ] || { echo "expected four packages"; exit 1; }
for p in "${packages[@]}"; do
  dpkg-deb -f "$debs/${p}_"*.deb Version Depends | sed "s/^/  $p: /"
done
program="$(ls "$debs"/pebbletone_*.deb)"
runtime="$(ls "$debs"/libsonarith[0-9]*_*.deb)"
dev="$(ls "$debs"/libsonarith-dev_*.deb)"
plugin="$(ls "$debs"/pebbletone-lv2_*.deb)"
version="$(dpkg-deb -f "$program" Version)"
project_version="$(head -n 1 "$root/VERSION")"
[ "$version" = "$project_version" ] || { echo "package version $version, project $project_version"; exit 1; }
# Computed dependencies: the program on the library package and on Qt, the library on libsndfile.
dpkg-deb -f "$program" Depends | grep -q "libsonarith[0-9]* (= $version)"
dpkg-deb -f "$program" Depends | grep -q 'libqt6widgets6'
dpkg-deb -f "$runtime" Depends | grep -q 'libsndfile1'
dpkg-deb -f "$dev" Depends | grep -q "libsonarith[0-9]* (= $version)"
dpkg-deb -f "$plugin" Depends | grep -q "libsonarith[0-9]* (= $version)"

# --- Checks of the packages and their metadata ------------------------------------------------
lintian --fail-on error --tag-display-limit 0 "${files[@]}" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; echo "lintian: errors"; exit 1; }
grep -v 'root privileges' "$work/lintian.log" | sed 's/^/  lintian: /' || true
tree="$work/tree"
dpkg-deb -x "$program" "$tree"
desktop-file-validate "$tree/usr/share/applications/pebbletone.desktop"
metainfo="$(ls "$tree"/usr/share/metainfo/*.metainfo.xml)"
appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; echo "appstreamcli: errors"; exit 1; }
# The tree as a whole: the AppStream file with the desktop entry and the icons it names.
appstreamcli validate-tree --no-net --explain "$tree" >>"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; echo "appstreamcli: errors in the installed tree"; exit 1; }
grep -E '^[EWI]:' "$work/appstream.log" | sed 's/^/  appstream: /' || true

# --- Install ------------------------------------------------------------------------------------
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
    echo "$p is installed already; remove it before running this stage"
    exit 1
  fi
done
dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort >"$work/before"
# Which of the packages' paths exist beforehand (folders such as /usr/bin do, their files must not).
for f in "${files[@]}"; do dpkg-deb -c "$f"; done | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' |
  sed '/^$/d' | sort -u >"$work/paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths" >"$work/existing" || true
installed=("${packages[@]}")
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${files[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort >"$work/after-install"
# Anything apt-get pulled in for them goes again with them.
mapfile -t pulled < <(comm -13 "$work/before" "$work/after-install" | cut -d' ' -f1 | cut -d: -f1 |
                      grep -vxF -f <(printf '%s\n' "${packages[@]}") || true)
installed+=("${pulled[@]}")
[ "${#pulled[@]}" -eq 0 ] || echo "  apt-get also installed: ${pulled[*]}"

# --- The installed program -------------------------------------------------------------------------
[ "$(command -v pebbletone-render)" = /usr/bin/pebbletone-render ]
[ "$(command -v pebbletone)" = /usr/bin/pebbletone ]
[ "$(command -v sonarith-play)" = /usr/bin/sonarith-play ]
[ "$(command -v sonarith-rec)" = /usr/bin/sonarith-rec ]
env -u DISPLAY -u WAYLAND_DISPLAY pebbletone-render --list-types >"$work/types"
grep -q $'^WAVE\t' "$work/types"
python3 "$root/tests/data/keyed_archive_interop.py" project "$work/project.pebbletone"
env -u DISPLAY -u WAYLAND_DISPLAY pebbletone-render "$work/project.pebbletone" "$work/project.flac"
[ "$(sox --i -t "$work/project.flac")" = flac ] && [ "$(sox --i -c "$work/project.flac")" = 1 ] &&
  [ "$(sox --i -r "$work/project.flac")" = 44100 ] && [ "$(sox --i -s "$work/project.flac")" = 88200 ] ||
  { echo "the rendered project is not 2 s of mono FLAC at 44100 Hz"; sox --i "$work/project.flac"; exit 1; }

# Every option that --help lists is in the manual page; every command has one.
LC_ALL=C MANWIDTH=120 man -P cat pebbletone-render >"$work/man.txt" 2>/dev/null
for option in $(pebbletone-render --help | grep -oE -- '--[a-z][a-z-]*' | sort -u) -h --help; do
  grep -qF -- "$option" "$work/man.txt" || { echo "man pebbletone-render lacks $option"; exit 1; }
done
for page in pebbletone pebbletone-render sonarith-play sonarith-rec; do
  man -w "$page" | grep -q "^/usr/share/man/man1/$page.1.gz$"
done

# The desktop files where the desktop looks for them; the MIME database knows *.pebbletone.
for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/pebbletone.* >/dev/null
  ls /usr/share/icons/hicolor/$size/mimetypes/application-x-pebbletone-project.* >/dev/null
done
test -f /usr/share/applications/pebbletone.desktop
test -f "/usr/share/metainfo/$(basename "$metainfo")"
grep -q '^application/x-pebbletone-project:\*\.pebbletone$' /usr/share/mime/globs

# pebbletone opens the project in a window on a private display.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec {displayfd}>&-
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb pebbletone "$work/project.pebbletone" >"$work/app.log" 2>&1 &
app=$!
win=""
for _ in $(seq 150); do
  win="$(xdotool search --onlyvisible --name '^project.*Pebbletone$' 2>/dev/null | head -1 || true)"
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || { echo "pebbletone ended early"; cat "$work/app.log"; exit 1; }
  sleep 0.2
done
[ -n "$win" ] || { echo "no Pebbletone window with the project appeared"; cat "$work/app.log"; exit 1; }
xwininfo -id "$win" | grep -q 'Map State: IsViewable'
kill "$app"
wait "$app" 2>/dev/null || true
app=""
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""
unset DISPLAY

# The LV2 plugin where hosts look for it, and nothing of it exported but its descriptor.
bundle="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/lv2/pebbletone.lv2"
test -f "$bundle/manifest.ttl" && test -f "$bundle/pebbletone.ttl" && test -f "$bundle/pebbletone.so"
env -u LV2_PATH lv2ls | grep -qx 'https://pebbletone.org/lv2/pebbletone' || { echo "lv2ls does not list the plugin"; exit 1; }
[ "$(nm -D --defined-only "$bundle/pebbletone.so" | awk '{ print $3 }')" = lv2_descriptor ] ||
  { echo "the plugin exports more than lv2_descriptor"; exit 1; }

# --- The installed library --------------------------------------------------------------------------
check_wav() {
  [ "$(sox --i -c "$1")" = 2 ] && [ "$(sox --i -r "$1")" = 44100 ] && [ "$(sox --i -s "$1")" = 88200 ] ||
    { echo "$1: not 2 s of stereo at 44100 Hz"; exit 1; }
}
example="$root/examples/render-graph"
cmake -S "$example" -B "$work/example" -G Ninja >/dev/null
cmake --build "$work/example" >/dev/null
"$work/example/render-graph" "$work/cmake.wav" 2 >/dev/null
check_wav "$work/cmake.wav"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$work/render-graph-pc" "$example/main.cpp" $(pkg-config --cflags --libs sonarith)
"$work/render-graph-pc" "$work/pkgconfig.wav" 2 >/dev/null
cmp "$work/cmake.wav" "$work/pkgconfig.wav"
status=0
sonarith-play >/dev/null 2>&1 || status=$?
[ "$status" -eq 64 ] || { echo "sonarith-play without files: exit $status"; exit 1; }

# --- Remove -----------------------------------------------------------------------------------------
"${sudo_cmd[@]}" apt-get purge -y -q "${installed[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; exit 1; }
installed=()
dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' | sort >"$work/after"
diff -u "$work/before" "$work/after" || { echo "the installed packages differ from before"; exit 1; }
left="$(comm -23 "$work/paths" "$work/existing" | while read -r path; do [ -e "$path" ] && echo "$path"; done || true)"
[ -z "$left" ] || { echo "left behind:"; echo "$left"; exit 1; }
while read -r path; do [ -e "$path" ] || { echo "gone: $path"; exit 1; }; done <"$work/existing"
if grep -q 'pebbletone' /usr/share/mime/globs; then echo "the MIME database still knows *.pebbletone"; exit 1; fi
echo "packages: ok ($((SECONDS - started)) s)"
