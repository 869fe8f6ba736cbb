#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) in a build
# directory of their own and runs each for a short time on its seed corpus.
#   FUZZ_RUNS      inputs per target, from a fixed seed, so a run can be repeated
#                  (default 4000)
#   FUZZ_SEED      the seed (default 1)
#   FUZZ_SECONDS   when set, run each target for this many seconds instead, from a
#                  random seed (for longer hunts by hand)
#   TORVEL_FUZZ_BUILD_DIR   build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; the fuzz targets are not run"
  exit 0
fi
if [ -n "${FUZZ_SECONDS:-}" ]; then
  limit=(-max_total_time="$FUZZ_SECONDS"); what="${FUZZ_SECONDS}s"
else
  limit=(-seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-4000}"); what="${FUZZ_RUNS:-4000} inputs"
fi
build=${TORVEL_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# GLib and Qt keep some memory for the life of the process.
export ASAN_OPTIONS=detect_leaks=0
status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  work="$build/fuzz/work-$name"
  rm -rf "$work" && mkdir -p "$work"
  echo "fuzz: $name, $what"
  if ! "$build/fuzz/fuzz_$name" "${limit[@]}" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=0 -artifact_prefix="$build/fuzz/$name-" "$work" "$corpus" \
       >"$build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name found a fault (input kept under $build/fuzz/$name-*):"
    tail -n 40 "$build/fuzz/$name.log"
    status=1
  fi
done
exit $status
