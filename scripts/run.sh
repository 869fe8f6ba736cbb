#!/usr/bin/env bash
# Installs what Torvel needs, builds it and starts it. Arguments go to the program
# ("debug", or a mailto: link to open a new message with).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${TORVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target torvel
exec "$build/src/app/torvel" "$@"
