#!/usr/bin/env bash
# Builds one libFuzzer target with clang++-14 (libFuzzer + AddressSanitizer + UBSan) and runs it.
#
#   bash fuzz/run_fuzzer.sh [TARGET] [WORK_DIR] [SECONDS] [extra libFuzzer options...]
#
# TARGET is calibration (the default), link, settings or scpi. WORK_DIR (default build-fuzz/TARGET)
# receives the binary, the corpus and any crash files; SECONDS (default 600) is the run time.
# Only the sources each target needs are compiled: the calibration reader needs spdlog and fmt,
# the link also QtCore and QtSerialPort, the settings loader toml++ and fmt, the remote command
# parser nothing beyond the standard library. Needs the Debian
# packages clang-14 and libclang-rt-14-dev (the fuzzer runtime). Not part of CI.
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

flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -DSPDLOG_COMPILED_LIB -DSPDLOG_FMT_EXTERNAL -DSPDLOG_SHARED_LIB -DFMT_SHARED
       -I "$root/vorlanelasers/include")
lib="$root/vorlanelasers/src"
case "$target" in
calibration)
    clang++-14 "${flags[@]}" "$root/fuzz/calibration_fuzzer.cpp" "$lib"/calibration/*.cpp \
        "$lib/format.cpp" "$lib/log.cpp" -lspdlog -lfmt -o "$work/fuzzer"
    # Seeds: the example files, and a short cut of the demo table that keeps one mode-hop run.
    cp "$root"/examples/calibration/talven_example.csv "$root"/examples/calibration/korrin_example.csv "$work/corpus/"
    { sed -n '1,16p' "$root/examples/calibration/talven_demo.csv"; sed -n '808,820p' "$root/examples/calibration/talven_demo.csv"; } \
        > "$work/corpus/talven_demo_cut.csv"
    sed -n '13,18p' "$root/examples/calibration/talven_example.csv" > "$work/corpus/table_only.csv"
    options=(-dict="$root/fuzz/calibration.dict" -max_len=8192)
    ;;
link)
    # shellcheck disable=SC2046
    clang++-14 "${flags[@]}" -fPIC -DQT_NO_KEYWORDS -I "$lib" $(pkg-config --cflags Qt6Core Qt6SerialPort) \
        "$root/fuzz/link_fuzzer.cpp" "$lib/comm.cpp" "$lib"/comm/*.cpp "$lib/constants.cpp" \
        "$lib/format.cpp" "$lib/log.cpp" \
        $(pkg-config --libs Qt6Core Qt6SerialPort) -lspdlog -lfmt -o "$work/fuzzer"
    # Seeds: a board that answers everything with success; one that answers the handshake and
    # then errors, a time-out and a reply without its LF; one that is silent at the start rate.
    printf '0\r\n0\r\n0 460800\r\n0 21.5\r\n0 12\r\n0 1;2;3\r\n' > "$work/corpus/all_ok"
    printf '0\r\n1 E032 Busy\r\n\r\n0 4608' > "$work/corpus/errors"
    printf '\n\n0\r\n0 57600\r\n0 -1e3\r\n' > "$work/corpus/rate_search"
    options=(-dict="$root/fuzz/link.dict" -max_len=4096)
    ;;
settings)
    # The TOML reader is the Debian library the application links (libtomlplusplus.so, built
    # without its debug assertions), so the target checks the loader as it ships.
    clang++-14 "${flags[@]}" -DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1 -I "$root/app" \
        "$root/fuzz/settings_fuzzer.cpp" "$root/app/settings/settings_file.cpp" -ltomlplusplus -lfmt -o "$work/fuzzer"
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
    clang++-14 "${flags[@]}" -I "$root/remote/include" "$root/fuzz/scpi_fuzzer.cpp" \
        "$root/remote/src/scpi_parser.cpp" -o "$work/fuzzer"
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
