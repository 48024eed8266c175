#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on, in a build folder of their own) and runs each
# for the given number of seconds (default 60), starting from its seeds.
# Exit status non-zero when a target crashes, leaks or breaks a check; the
# input that did it is kept in the build folder's artifacts/.
# Without clang++ nothing can be built: the script fails and says so.
set -euo pipefail
cd "$(dirname "$0")/../.."

SECONDS_EACH="${1:-60}"
BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"
TARGETS=(list_file_fuzz pack_file_fuzz bzip2_stream_fuzz hosts_merge_fuzz)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi

SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQY_WITH_QT=OFF -DQY_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$SANITIZE -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$BUILD" --target fuzz_targets -j "${FUZZ_JOBS:-4}"

mkdir -p "$BUILD/artifacts"
failed=()
for target in "${TARGETS[@]}"; do
  name="${target%_fuzz}"
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $target for ${SECONDS_EACH}s"
  # New inputs go to the corpus in the build folder; the seeds stay as they are.
  if ! "$BUILD/$target" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$name-" \
      "$corpus" "tests/fuzz/seeds/$name" 2>"$BUILD/$target.log"; then
    tail -n 40 "$BUILD/$target.log" >&2
    failed+=("$target")
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$BUILD/$target.log" | sed "s/^/fuzz: $target /" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${SECONDS_EACH}s without a failure"
