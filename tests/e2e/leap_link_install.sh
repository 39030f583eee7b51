#!/usr/bin/env bash
# The player installed as the README says (cmake --install into ~/.local, here
# a scratch home, the link scheme's handler chosen with xdg-mime), then
# leaptozivaron: links opened the way a desktop opens them: the first through
# xdg-open with no desktop running, which starts the installed player by the
# desktop entry's Exec line; the second through gio open and the third through
# xdg-open again, both handed to the running player. Each reaches the library
# as a link event, which offers its address in the open-address dialog. First,
# the entry's Exec line for install prefixes that need quoting and those that
# do not. Run under an X server.
#
#   leap_link_install.sh <build folder> <demo site folder>
set -euo pipefail
build=$(cd "$1" && pwd)
site=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in gio xdg-open xdg-mime desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
# Each part that passed: a case of the report written at the end
# (tools/test_report.py), which the test command reads.
passed=()

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zprt-install-XXXXXX")
player=
cleanup() {
  if [[ -n $player ]]; then kill -KILL "$player" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The Exec line: a plain path as it stands (xdg-open with no desktop takes its
# first word as the program), one with a reserved character quoted with " ` $
# escaped, and a % doubled in either; each entry valid by the desktop rules.
exec_line() {  # prefix: the Exec line the install script writes for it
  DESTDIR=$scratch/stage "${CMAKE:-cmake}" -DCMAKE_INSTALL_PREFIX="$1" \
    -DZPRT_DESKTOP_ENTRY="$source_dir/frontend/zivaron-player.desktop" -DZPRT_DESKTOP_STAGE="$scratch/entry" \
    -P "$source_dir/cmake/install_desktop_entry.cmake" >"$scratch/entry.txt" 2>&1 || { cat "$scratch/entry.txt"; return 1; }
  desktop-file-validate "$scratch/stage$1/share/applications/zivaron-player.desktop" | grep -v ': hint: ' >&2 && return 1
  grep '^Exec=' "$scratch/stage$1/share/applications/zivaron-player.desktop"
}
while IFS='|' read -r prefix expected; do
  got=$(exec_line "$prefix") || { echo "FAILED: no valid entry for the prefix $prefix"; exit 1; }
  [[ $got == "$expected" ]] || { echo "FAILED: for the prefix $prefix the entry says $got, not $expected"; exit 1; }
done <<'LINES'
/opt/zivaron|Exec=/opt/zivaron/bin/player %u
/opt/my apps|Exec="/opt/my apps/bin/player" %u
/opt/100%|Exec=/opt/100%%/bin/player %u
/opt/a~b|Exec="/opt/a~b/bin/player" %u
/opt/$x"y`z|Exec="/opt/\\$x\\"y\\`z/bin/player" %u
LINES
passed+=(EachPrefixGetsAValidEntry)

# Home, configuration, cache and runtime folders of the test's own; the
# runtime folder's path over 200 bytes long, as a user's may be.
export HOME=$scratch/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$scratch/$(printf 'r%.0s' {1..200})
(( $(printf '%s' "$XDG_RUNTIME_DIR" | wc -c) > 200 )) || { echo "FAILED: the runtime folder's path is not over 200 bytes"; exit 1; }
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"${CMAKE:-cmake}" --install "$build" --prefix "$HOME/.local" >"$scratch/install.txt"
# No desktop: xdg-open reads the handler xdg-mime chose and runs the entry's Exec.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP BROWSER
xdg-mime default zivaron-player.desktop x-scheme-handler/leaptozivaron

# The output folder: the demo site, its test configuration, slides at scale 1.0.
out=$scratch/out
cp -r "$site" "$out"
mkdir -p "$out/config"
echo "scaling_factor=4" >"$out/config/scaling_factor.ini"
export ZIVARON_OUTDIR=$out ZIVARON_PLAYER_TRACE=$out/trace.txt QT_QPA_PLATFORM=xcb
trace=$ZIVARON_PLAYER_TRACE

fail() {
  echo "FAILED: $*"
  echo "trace:"; tail -n 20 "$trace" 2>/dev/null || true
  echo "output of gio and the player:"; tail -n 40 "$scratch/output.txt" 2>/dev/null || true
  exit 1
}
# Waits, up to 60 s (a busy machine starts the player slowly), for the trace
# line $1 after the first $2 lines.
wait_for() {
  local deadline=$((SECONDS + 60))
  until [[ -f $trace ]] && tail -n +"$(($2 + 1))" "$trace" | grep -qxF -- "$1"; do
    ((SECONDS < deadline)) || fail "no trace line \"$1\""
    sleep 0.05
  done
}
lines() { if [[ -f $trace ]]; then wc -l <"$trace"; else echo 0; fi; }
# The player a link starts writes where its opener does.
open_link() {  # opener command...
  "$@" "leaptozivaron:test*demo" >>"$scratch/output.txt" 2>&1
}

# No player runs: the link starts the installed one. xdg-open waits for the
# program it starts and ends with its status.
open_link xdg-open &
first_opener=$!
wait_for "event 1101003" 0
wait_for "command 2201009" 0
lock=$XDG_RUNTIME_DIR/zivaron-player-$(id -u).lock
player=$(head -n 1 "$lock")
[[ $player =~ ^[0-9]+$ ]] || fail "no player's id in $lock"
[[ $(readlink "/proc/$player/exe") == "$HOME/.local/bin/player" ]] || fail "the running player is not the installed one"
passed+=(AFirstLinkStartsTheInstalledPlayer)

# The player runs: the next links are handed to it.
for opener in "gio open" xdg-open; do
  mark=$(lines)
  # shellcheck disable=SC2086 # the opener's words
  open_link $opener || fail "$opener refused the link (exit $?)"
  wait_for "handed over: link leaptozivaron:test*demo" "$mark"
  wait_for "event 1101003" "$mark"
  passed+=("HandedOverBy_${opener/ /_}")
done

# A link whose bytes are not UTF-8, as a desktop may hand it over: the running
# player says it cannot read it and goes on.
mark=$(lines)
gio open "$(printf 'leaptozivaron:test\377\376*demo')" >>"$scratch/output.txt" 2>&1 || fail "gio open refused the raw link (exit $?)"
wait_for "shown: The link could not be read." "$mark"
passed+=(ALinkNotInUtf8IsSaidUnreadable)

kill -TERM "$player"
deadline=$((SECONDS + 60))
while kill -0 "$player" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the player did not end on SIGTERM"
  sleep 0.05
done
player=
wait "$first_opener" || fail "xdg-open, which started the player, ended with $?"
# It ended as it should: the end of its trace, and nothing from the sanitizers of a checked build.
wait_for "Application will terminate" "$mark"
if grep -qE "Sanitizer|runtime error" "$scratch/output.txt"; then fail "the player's output holds a sanitizer's report"; fi
passed+=(ThePlayerEndsCleanlyOnSigterm)
"${PYTHON:-python3}" "$source_dir/tools/test_report.py" LeapLinks "${passed[@]}" || fail "the test's report could not be written"
echo "every link opened"
