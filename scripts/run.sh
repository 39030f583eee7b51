#!/usr/bin/env bash
# Sets everything up and runs the player on its bundled demo site, from an
# output folder in the build tree that holds the site and its configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it on a virtual X server instead:  xvfb-run -a bash scripts/run.sh" >&2
  echo "(xvfb-run comes with the Debian package xvfb.)" >&2
  exit 2
fi
bash scripts/install-deps.sh
build=build/default
cmake --preset default >/dev/null
cmake --build "$build" --target player -j "$(nproc)" >/dev/null
demo="$PWD/$build/demo-output"
mkdir -p "$demo/config"
cp -R demo/site/. "$demo/"
export ZIVARON_OUTDIR="$demo"
exec "$build/frontend/player" --open 'test*demo' "$@"
