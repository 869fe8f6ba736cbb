#!/usr/bin/env bash
# Installs what the tests need, builds Torvel with its tests and runs the whole suite.
# The test mail servers (Dovecot, Postfix) are started by the suite itself on
# loopback ports and stopped at its end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
build=${TORVEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
# The layers: no logic library links Qt Widgets, no file includes a higher layer.
bash scripts/check-layers.sh "$build"
# The desktop files: valid, and installed where a desktop looks for them.
bash scripts/check-desktop.sh "$build"
cd "$build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j 2 "$@"
cd - >/dev/null
# The fuzz targets, a short run of each.
bash scripts/fuzz.sh
