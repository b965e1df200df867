#!/bin/bash
# The whole board's CPU with its wall shown on a real X server: andon_board_cpu
# in a private Xvfb, active, busy and idle, and what the X server itself spent over
# each run (its time in /proc, read before and after).
#   bash bench/display/board_cpu_x.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-60}
bench=${2:-build}/bench/display/andon_board_cpu
[ -x "$bench" ] || { echo "no $bench: build the target andon_board_cpu" >&2; exit 2; }
ticks=$(getconf CLK_TCK)
server_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"

for mode in active busy idle; do
    before=$(server_ticks "$server")
    line=$(DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$bench" "$seconds" "$mode" 2>/dev/null)
    after=$(server_ticks "$server")
    awk -v l="$line" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%s; X server %.3f s, %.2f %% of one core\n", l, d / t, 100 * d / t / s }'
done
