#!/usr/bin/env bash
# Sets everything up and runs the player on its bundled demo site.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build/default -j "$(nproc)" >/dev/null
if [[ -x build/default/frontend/player ]]; then
  exec build/default/frontend/player "$@"
fi
echo "Built the runtime library: $(ls build/default/projects/libs/zprt/libzprt.so)"
echo "The desktop player is not part of this build yet; it comes once the runtime can render slides."
