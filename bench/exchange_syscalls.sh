#!/bin/sh
# System calls per exchange, raw client and library link side by side, counted by strace over
# the whole benchmark process (-f: every thread). The board runs in its own process, outside
# the count. Each client is counted at N = 0 (set-up and shut-down only) and at N exchanges;
# the difference divided by N is the cost of one exchange.
#
#   bench/exchange_syscalls.sh BUILD_DIR [N]
set -eu
build=$1
n=${2:-2000}
bench=$build/bench/exchange_bench
sim=$build/simulator/vorlane-board-sim
out=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$out"' EXIT

"$sim" >"$out/sim.out" 2>"$out/sim.err" &
sim_pid=$!
i=0
while [ ! -s "$out/sim.out" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
port=$(head -n 1 "$out/sim.out")

total() {  # total number of calls in a strace -c summary
    awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$1"
}

for client in raw link; do
    strace -c -f -o "$out/$client.0" "$bench" --count "$client" 0 "$port"
    strace -c -f -o "$out/$client.n" "$bench" --count "$client" "$n" "$port"
    base=$(total "$out/$client.0")
    full=$(total "$out/$client.n")
    echo "== $client: $base calls for set-up only, $full with $n exchanges: $(awk -v a="$base" -v b="$full" -v n="$n" 'BEGIN { printf "%.2f", (b - a) / n }') per exchange"
    # The calls that grew with the exchanges.
    awk 'NR > 2 && $NF != "total" && $0 !~ /^-/ { c = ($4 ~ /^[0-9]+$/) ? $4 : $3; print $NF, c }' "$out/$client.0" | sort >"$out/a"
    awk 'NR > 2 && $NF != "total" && $0 !~ /^-/ { c = ($4 ~ /^[0-9]+$/) ? $4 : $3; print $NF, c }' "$out/$client.n" | sort >"$out/b"
    join -a 2 -e 0 -o 0,1.2,2.2 "$out/a" "$out/b" |
        awk -v n="$n" '{ d = $3 - $2; if (d >= n / 10) printf "   %-16s %.2f per exchange\n", $1, d / n }'
done
