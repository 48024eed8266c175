#!/usr/bin/env bash
# Set-up and build, then run the skin packer: with no arguments it packs the
# sample skin into out/skin; otherwise the arguments go to Fardle as they are.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target Fardle sample_skin >/dev/null
if [ $# -eq 0 ]; then
  mkdir -p out/skin
  "$BUILD_DIR/Fardle" "$BUILD_DIR/sample-skin" out/skin
  echo "packed the sample skin into out/skin: $(ls out/skin | tr '\n' ' ')"
else
  exec "$BUILD_DIR/Fardle" "$@"
fi
