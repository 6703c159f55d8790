#!/usr/bin/env bash
# Builds one libFuzzer target with clang++-14 (libFuzzer + AddressSanitizer + UBSan) and runs it.
#
#   bash fuzz/run_fuzzer.sh [TARGET] [WORK_DIR] [SECONDS] [extra libFuzzer options...]
#
# TARGET is calibration (the default), link, settings or scpi. WORK_DIR (default build-fuzz/TARGET)
# receives the binary, the corpus and any crash files; SECONDS (default 600) is the run time.
# The target is built by CMake (-DVL_BUILD_FUZZ=ON, clang++-14, libFuzzer + AddressSanitizer +
# UBSan) in build-fuzz/cmake and links the library target (the SCPI parser target links only
# the remote interface's parser), so the library's source list lives in
# one place. Needs the Debian packages clang-14 and libclang-rt-14-dev (the fuzzer runtime).
# Not part of CI.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target=calibration
case "${1:-}" in
    calibration|link|settings|scpi) target="$1"; shift ;;
esac
work="${1:-$root/build-fuzz/$target}"
seconds="${2:-600}"
shift $(( $# > 2 ? 2 : $# ))
mkdir -p "$work/corpus" "$work/artifacts"

build="$root/build-fuzz/cmake"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE= \
      -DVL_BUILD_FUZZ=ON -DVL_BUILD_TESTS=OFF -DVL_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target "${target}_fuzzer" -j 2
cp "$build/fuzz/${target}_fuzzer" "$work/fuzzer"

case "$target" in
calibration)
    # Seeds: the example files, and a short cut of the demo table that keeps one mode-hop run.
    cp "$root"/examples/calibration/talven_example.csv "$root"/examples/calibration/korrin_example.csv "$work/corpus/"
    { sed -n '1,16p' "$root/examples/calibration/talven_demo.csv"; sed -n '808,820p' "$root/examples/calibration/talven_demo.csv"; } \
        > "$work/corpus/talven_demo_cut.csv"
    sed -n '13,18p' "$root/examples/calibration/talven_example.csv" > "$work/corpus/table_only.csv"
    options=(-dict="$root/fuzz/calibration.dict" -max_len=8192)
    ;;
link)
    # Seeds: a board that answers everything with success; one that answers the handshake and
    # then errors, a time-out and a reply without its LF; one that is silent at the start rate.
    printf '0\r\n0\r\n0 460800\r\n0 21.5\r\n0 12\r\n0 1;2;3\r\n' > "$work/corpus/all_ok"
    printf '0\r\n1 E032 Busy\r\n\r\n0 4608' > "$work/corpus/errors"
    printf '\n\n0\r\n0 57600\r\n0 -1e3\r\n' > "$work/corpus/rate_search"
    options=(-dict="$root/fuzz/link.dict" -max_len=4096)
    ;;
settings)
    cat > "$work/corpus/defaults.toml" <<'TOML'
[logging]
dir = "C:\\Users\\op\\AppData\\Roaming\\Vorlane Lumetra\\logs"

[logging.level]
log_file = "INFO"
status_bar = "INFO"
terminal = "INFO"

[logging.rotation]
rotate_logs = true
days = 0
hours = 0
months = 12
years = 0
TOML
    printf '[logging.level]\nlog_file = 5\n[logging.rotation]\nmonths = "x"\nrotate_logs = "yes"\n' > "$work/corpus/wrong_kinds"
    printf 'logging = 3\n[extra]\nkept = [1, 2.5, "x"]\n' > "$work/corpus/not_a_table"
    options=(-dict="$root/fuzz/settings.dict" -max_len=4096)
    ;;
scpi)
    # Seeds: lines a VISA client sends, a compound line with a relative header and strings.
    printf '*IDN?' > "$work/corpus/idn"
    printf ':TUNE:WAVelength 1550.125;WAV?;:SYST:ERR?' > "$work/corpus/compound"
    printf 'CAL:LOAD "/tmp/a ""b"";c.csv";DIAG:RAW? \x27DRV:D? 1\x27' > "$work/corpus/strings"
    printf 'SWE:RANG 1565.5,+1.53e3;SYST:STAT ON;HEAT:PHAS -.5E-1' > "$work/corpus/numbers"
    options=(-dict="$root/fuzz/scpi.dict" -max_len=4096)
    ;;
esac

UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
"$work/fuzzer" "$work/corpus" "${options[@]}" \
    -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$@"
