#!/usr/bin/env bash
# Builds the calibration fuzzer with clang++-14 (libFuzzer + AddressSanitizer + UBSan) and runs it.
#
#   bash fuzz/run_fuzzer.sh [WORK_DIR] [SECONDS] [extra libFuzzer options...]
#
# WORK_DIR (default build-fuzz) receives the binary, the corpus and any crash files; SECONDS
# (default 600) is the run time. Only the reader's own sources are compiled (calibration, number
# formatting, the log core), so the fuzzer needs spdlog and fmt but no Qt. Needs the Debian
# packages clang-14 and libclang-rt-14-dev (the fuzzer runtime).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$root/build-fuzz}"
seconds="${2:-600}"
shift $(( $# > 2 ? 2 : $# ))
mkdir -p "$work/corpus" "$work/artifacts"

clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL -DSPDLOG_SHARED_LIB -DFMT_SHARED \
    -I "$root/vorlanelasers/include" \
    "$root/fuzz/calibration_fuzzer.cpp" \
    "$root"/vorlanelasers/src/calibration/*.cpp \
    "$root/vorlanelasers/src/format.cpp" \
    "$root/vorlanelasers/src/log.cpp" \
    -lspdlog -lfmt -o "$work/calibration_fuzzer"

# Seeds: the example files, and a short cut of the demo table that keeps one mode-hop run.
cp "$root"/examples/calibration/talven_example.csv "$root"/examples/calibration/korrin_example.csv "$work/corpus/"
{ sed -n '1,16p' "$root/examples/calibration/talven_demo.csv"; sed -n '808,820p' "$root/examples/calibration/talven_demo.csv"; } \
    > "$work/corpus/talven_demo_cut.csv"
sed -n '13,18p' "$root/examples/calibration/talven_example.csv" > "$work/corpus/table_only.csv"

UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
"$work/calibration_fuzzer" "$work/corpus" \
    -dict="$root/fuzz/calibration.dict" \
    -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@"
