#!/usr/bin/env bash
# Checks the Debian packages as a user gets them: installs build-package/*.deb with apt, runs
# the installed programs from outside the source tree, builds the example consumer project
# against the installed development package, then purges the packages and checks that nothing
# of them is left in /usr.
#
#   bash scripts/package.sh && bash scripts/check_package.sh
#
# Needs root or sudo (apt). Leaves the machine as it found it, also when a check fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/${VL_PACKAGE_BUILD_DIR:-build-package}"

say() { echo "check_package: $*"; }
fail() { echo "check_package: FAILED: $*" >&2; exit 1; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

app_deb="$(ls "$build"/vorlane_*.deb 2>/dev/null | head -n 1 || true)"
dev_deb="$(ls "$build"/vorlane-dev_*.deb 2>/dev/null | head -n 1 || true)"
[ -n "$app_deb" ] || fail "no vorlane_*.deb in $build (run scripts/package.sh first)"
version="$(dpkg-deb -f "$app_deb" Version)"
packages=(vorlane)
debs=("$app_deb")
if [ -n "$dev_deb" ]; then
  packages+=(vorlane-dev)
  debs+=("$dev_deb")
  [ "$(dpkg-deb -f "$dev_deb" Version)" = "$version" ] || fail "vorlane-dev has another version than vorlane"
fi

work="$(mktemp -d /tmp/vorlane-package-check.XXXXXX)"
sim_pid=""
gui_pid=""
installed=0
cleanup() {
  local status=$?
  for pid in $gui_pid $sim_pid; do
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  if [ "$installed" -eq 1 ]; then
    "${sudo_cmd[@]}" apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# A copy installed by other means would hide what the package does.
for program in vorlane-gui vorlanectl vorlane-board-sim; do
  if command -v "$program" >/dev/null; then fail "$(command -v "$program") exists before the install"; fi
done

# Whatever named vorlane is in /usr before (a cmake --install into /usr/local, say) is not the
# packages' to remove.
find /usr -name '*vorlane*' 2>/dev/null | sort >"$work/before"

say "installing ${debs[*]##*/}"
installed=1
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${debs[@]}"
for p in "${packages[@]}"; do dpkg-query -L "$p"; done | sort -u >"$work/files"

cd "$work"  # from here on nothing of the source tree is used but examples/consumer (copied)
export PATH="/usr/bin:/bin"
for program in vorlane-gui vorlanectl vorlane-board-sim; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not installed in /usr/bin"
done

say "vorlanectl --version"
out="$(vorlanectl --version)"
echo "  $out"
[ "$out" = "vorlanectl $version" ] || fail "vorlanectl --version says '$out', the package is $version"
out="$(vorlane-board-sim --version)"
echo "  $out"
[ "$out" = "vorlane-board-sim $version" ] || fail "vorlane-board-sim --version says '$out', the package is $version"

table=/usr/share/vorlane/calibration/talven_example.csv
say "vorlanectl calibration $table 1564.992"
vorlanectl calibration "$table" 1564.992 >"$work/calibration.out" || fail "vorlanectl calibration exited with $?"
sed 's/^/  /' "$work/calibration.out"
grep -qx "model: TALVEN" "$work/calibration.out" || fail "no 'model: TALVEN' line"
grep -q "^lookup 1564.992: [0-9.]* [0-9]*$" "$work/calibration.out" || fail "no lookup line for 1564.992"

say "vorlane-board-sim on a pty, vorlanectl linking to it"
# The virtual laser carries the serial number the table was made for.
srn="$(sed -n 's/^[[:space:]]*laser_srn[[:space:]]*=[[:space:]]*//Ip' "$table" | head -n 1 | tr -d '\r"'"'"' ' | tr '[:lower:]' '[:upper:]')"
vorlane-board-sim --calibration "$table" ${srn:+--serial-number "$srn"} --link "$work/board" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/sim.out" ] && [ -L "$work/board" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err" >&2; fail "vorlane-board-sim ended before it offered a port"; }
  sleep 0.1
done
port="$(head -n 1 "$work/sim.out")"
echo "  board on $port"
out="$(vorlanectl --port "$work/board" link "SYST:SER:BAUD?" "*IDN?")" || fail "vorlanectl link exited with $?"
echo "$out" | sed 's/^/  /'
[ "$(echo "$out" | head -n 1)" = "460800" ] || fail "the link did not end the handshake at 460800 baud"
out="$(vorlanectl --port "$port" --calibration "$table" "calibrated?")" || fail "vorlanectl statement exited with $?"
echo "  calibrated? -> $out"
[ "$out" = "true" ] || fail "the laser on the virtual board did not take the installed table"
kill -TERM "$sim_pid"
status=0
wait "$sim_pid" || status=$?
sim_pid=""
[ "$status" -eq 0 ] || fail "vorlane-board-sim ended with $status on SIGTERM"
[ ! -e "$work/board" ] || fail "vorlane-board-sim left its link behind"

say "vorlane-gui offscreen, SIGTERM"
mkdir -p "$work/home"
env -u APPDATA HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen \
  vorlane-gui >"$work/gui.out" 2>&1 &
gui_pid=$!
# Up once its log file exists (written after the window is built).
for _ in $(seq 1 150); do
  ls "$work"/home/.config/*/logs/*.log >/dev/null 2>&1 && break
  kill -0 "$gui_pid" 2>/dev/null || { cat "$work/gui.out" >&2; fail "vorlane-gui ended by itself"; }
  sleep 0.1
done
ls "$work"/home/.config/*/logs/*.log >/dev/null 2>&1 || fail "vorlane-gui wrote no log file within 15 s"
sleep 1
kill -0 "$gui_pid" 2>/dev/null || { cat "$work/gui.out" >&2; fail "vorlane-gui ended by itself"; }
kill -TERM "$gui_pid"
status=0
wait "$gui_pid" || status=$?
gui_pid=""
[ "$status" -eq 0 ] || { cat "$work/gui.out" >&2; fail "vorlane-gui ended with $status on SIGTERM"; }
echo "  exit status 0"

say "menu entry, icon, man pages"
grep -qx "/usr/share/applications/vorlane-gui.desktop" "$work/files" || fail "no desktop entry"
grep -qx "/usr/share/icons/hicolor/48x48/apps/vorlane-gui.png" "$work/files" || fail "no 48x48 icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/vorlane-gui.desktop || fail "desktop entry does not validate"
fi
for page in vorlanectl vorlane-board-sim; do
  [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "no man page for $page"
done
/usr/bin/python3 "$root/packaging/check_man_pages.py" \
  /usr/bin/vorlanectl /usr/share/man/man1/vorlanectl.1.gz \
  /usr/bin/vorlane-board-sim /usr/share/man/man1/vorlane-board-sim.1.gz
if command -v man >/dev/null; then
  MANPAGER=cat man vorlanectl 2>/dev/null | grep -q "vorlanectl" || fail "man vorlanectl shows nothing"
fi

say "the installed Python module"
out="$(cd / && /usr/bin/python3 -c 'import vorlanelasers, sys; print(vorlanelasers.__file__); sys.exit(0 if vorlanelasers.Laser else 1)')" \
  || fail "python3 cannot import the installed vorlanelasers module"
echo "  $out"
case "$out" in /usr/lib/python3/dist-packages/*) ;; *) fail "python3 imported vorlanelasers from $out, not the package";; esac

if [ -d "$root/examples/consumer" ]; then
  say "examples/consumer against the installed vorlane-dev"
  [ -n "$dev_deb" ] || fail "examples/consumer exists but there is no vorlane-dev package (does the library install into COMPONENT development?)"
  cp -r "$root/examples/consumer" "$work/consumer"
  rm -rf "$work/consumer"/build*
  cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log" >&2; fail "examples/consumer does not configure"; }
  found="$(sed -n 's/^vorlanelasers_DIR:PATH=//p' "$work/consumer-build/CMakeCache.txt")"
  echo "  vorlanelasers_DIR=$found"
  case "$found" in /usr/*) ;; *) fail "examples/consumer did not find the installed package";; esac
  cmake --build "$work/consumer-build" -j "$(nproc)" >>"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log" >&2; fail "examples/consumer does not build"; }
  echo "  built"
else
  say "SKIPPED: examples/consumer is not in this tree; the development package was not tried"
fi

say "purging ${packages[*]}"
cd /
"${sudo_cmd[@]}" apt-get purge -y -q "${packages[@]}"
installed=0
left=0
while IFS= read -r path; do
  [ -e "$path" ] || continue
  # Shared folders (/usr/bin, /usr/share/man/man1, ...) stay; they belong to other packages.
  if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  echo "  left behind: $path" >&2
  left=1
done <"$work/files"
strays="$(find /usr -name '*vorlane*' 2>/dev/null | sort | comm -13 "$work/before" - || true)"
if [ -n "$strays" ]; then echo "$strays" | sed 's/^/  left behind: /' >&2; left=1; fi
[ "$left" -eq 0 ] || fail "the purge left files in /usr"
say "nothing left in /usr"
say "all checks passed (vorlane $version)"
