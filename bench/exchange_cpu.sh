#!/bin/sh
# CPU time per exchange, raw client and library link side by side on one board, in alternating
# rounds so that both meet the same machine load. Each round runs N exchanges of each client
# (exchange_bench --count) and takes the process's user + system CPU time of those exchanges
# (getrusage, every thread; the board is a separate vorlane-board-sim and is not counted).
# Prints every round, then the medians and the median of the per-round ratios, and the least
# CPU time each client took in any round.
#
#   bench/exchange_cpu.sh BUILD_DIR [N] [ROUNDS]
set -eu
build=$1
n=${2:-5000}
rounds=${3:-9}
bench=$build/bench/exchange_bench
sim=$build/simulator/vorlane-board-sim
out=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$out"' EXIT

"$sim" >"$out/sim.out" 2>"$out/sim.err" &
sim_pid=$!
i=0
while [ ! -s "$out/sim.out" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
port=$(head -n 1 "$out/sim.out")

per_exchange() {  # the figure exchange_bench --count prints
    sed -n 's/.*, \([0-9.]*\) us CPU per exchange$/\1/p' "$1"
}

echo "round  raw us  link us  link/raw  (load: $(cut -d ' ' -f 1-3 /proc/loadavg))"
r=1
while [ $r -le "$rounds" ]; do
    "$bench" --count raw "$n" "$port" 2>"$out/raw" >/dev/null
    "$bench" --count link "$n" "$port" 2>"$out/link" >/dev/null
    raw=$(per_exchange "$out/raw")
    link=$(per_exchange "$out/link")
    echo "$r $raw $link" | awk '{ printf "%5d  %6.2f  %7.2f  %8.3f\n", $1, $2, $3, $3 / $2 }' | tee -a "$out/rounds"
    r=$((r + 1))
done
echo "load afterwards: $(cut -d ' ' -f 1-3 /proc/loadavg)"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median: raw $(awk '{ print $2 }' "$out/rounds" | median) us, link $(awk '{ print $3 }' "$out/rounds" | median) us," \
     "link/raw $(awk '{ print $4 }' "$out/rounds" | median) (median of the rounds' ratios)"
# Other jobs on the machine only ever add CPU time (cache and scheduler disturbance), so the
# least each client took is the figure least affected by them.
best_raw=$(awk '{ print $2 }' "$out/rounds" | sort -g | head -n 1)
best_link=$(awk '{ print $3 }' "$out/rounds" | sort -g | head -n 1)
echo "least: raw $best_raw us, link $best_link us, link/raw $(awk -v a="$best_raw" -v b="$best_link" 'BEGIN { printf "%.3f", b / a }')"
