#!/usr/bin/env bash
# The player installed as the README says (cmake --install into ~/.local, here
# a scratch home), then leaptozivaron: links opened the way the desktop opens
# them, through gio open: the first starts the installed player, the second
# is handed to the running player; each reaches the library as a link event,
# which offers its address in the open-address dialog. Run under an X server.
#
#   leap_link_install.sh <build folder> <demo site folder>
set -euo pipefail
build=$(cd "$1" && pwd)
site=$(cd "$2" && pwd)
command -v gio >/dev/null || { echo "FAILED: gio is missing (libglib2.0-bin, scripts/install-deps.sh)"; exit 1; }

scratch=$(mktemp -d /tmp/zprt-install-XXXXXX)
player=
cleanup() {
  if [[ -n $player ]]; then kill -KILL "$player" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Home, configuration, cache and runtime folders of the test's own.
export HOME=$scratch/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"${CMAKE:-cmake}" --install "$build" --prefix "$HOME/.local" >"$scratch/install.txt"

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
# Waits, up to 15 s, for the trace line $1 after the first $2 lines.
wait_for() {
  local deadline=$((SECONDS + 15))
  until [[ -f $trace ]] && tail -n +"$(($2 + 1))" "$trace" | grep -qxF -- "$1"; do
    ((SECONDS < deadline)) || fail "no trace line \"$1\""
    sleep 0.05
  done
}
lines() { if [[ -f $trace ]]; then wc -l <"$trace"; else echo 0; fi; }
# The player gio starts writes where gio does.
open_link() { gio open "leaptozivaron:test*demo" >>"$scratch/output.txt" 2>&1 || fail "gio open refused the link"; }

# No player runs: the link starts the installed one.
open_link
wait_for "event 1101003" 0
wait_for "command 2201009" 0
lock=$XDG_RUNTIME_DIR/zivaron-player-$(id -u).lock
player=$(head -n 1 "$lock")
[[ $player =~ ^[0-9]+$ ]] || fail "no player's id in $lock"
[[ $(readlink "/proc/$player/exe") == "$HOME/.local/bin/player" ]] || fail "the running player is not the installed one"

# The player runs: the next link is handed to it.
mark=$(lines)
open_link
wait_for "handed over: link leaptozivaron:test*demo" "$mark"
wait_for "event 1101003" "$mark"

kill -TERM "$player"
deadline=$((SECONDS + 10))
while kill -0 "$player" 2>/dev/null; do
  ((SECONDS < deadline)) || fail "the player did not end on SIGTERM"
  sleep 0.05
done
player=
# It ended as it should: the end of its trace, and nothing from the sanitizers of a checked build.
wait_for "Application will terminate" "$mark"
if grep -qE "Sanitizer|runtime error" "$scratch/output.txt"; then fail "the player's output holds a sanitizer's report"; fi
echo "both links opened"
