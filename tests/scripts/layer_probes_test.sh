#!/usr/bin/env bash
# The build refuses an include against the layers. Each probe is a unit built
# as a unit of a layer is (it links what that layer's library links) and
# includes one header of a layer that it may not use; building it must fail
# because that header is not found, and for no other reason.
#   layer_probes_test.sh BUILD_FOLDER TARGET=HEADER...
set -uo pipefail
build="$1"
shift
failures=0
for probe in "$@"; do
  target="${probe%%=*}"
  header="${probe#*=}"
  output="$(cmake --build "$build" --target "$target" 2>&1)"
  status=$?
  if [ $status -eq 0 ]; then
    echo "FAILED: $target: $header was found; the layers let it through" >&2
    failures=$((failures + 1))
  elif ! grep -qF -e "$header: No such file or directory" -e "'$header' file not found" <<<"$output"; then
    echo "FAILED: $target did not build for another reason than $header:" >&2
    echo "$output" | tail -n 20 >&2
    failures=$((failures + 1))
  else
    echo "$target: $header is not found"
  fi
done
[ $failures -eq 0 ] || exit 1
echo "layer_probes: every include against the layers is refused"
