#!/usr/bin/env bash
# Installs the driver library into a temporary prefix and builds examples/consumer against it
# with find_package(vorlanelasers), then runs the consumer on an example calibration.
#
#   bash scripts/check_consumer.sh [BUILD_DIR]
#
# BUILD_DIR is a configured build of this tree (default: a fresh one in the temporary folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

build="${1:-}"
if [[ -z "$build" ]]; then
    build="$work/build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DVL_BUILD_TESTS=OFF -DVL_BUILD_APP=OFF >/dev/null
fi
cmake --build "$build" --target vorlanelasers -j "$(nproc)"
cmake --install "$build" --prefix "$work/prefix" --component development >/dev/null

# The consumer must find everything through the installed package alone.
cmake -S "$root/examples/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build "$work/consumer"
out="$("$work/consumer/consumer" "$root/examples/calibration/talven_example.csv")"
echo "$out"
grep -q '^vorlanelasers ' <<<"$out"
grep -q '^TALVEN ' <<<"$out"
echo "consumer built and ran against the installed library"
