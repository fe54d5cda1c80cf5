#!/usr/bin/env bash
# Idle cost: the program with an idle feed (the driver harness's idle
# consumer) and the default 500 ms refresh, in a tmux pane, measured over
# 20 s (or $1 seconds): the CPU time of all its threads as a share of one
# core, from /proc/<pid>/stat (clock ticks) and, finer, from the threads'
# schedstat (nanoseconds). Target: under 0.1 %.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build_dir="${QUORVANE_BUILD_DIR:-build}"
harness="$build_dir/tests/driver_harness"

command -v tmux >/dev/null || { echo "idle_cost: tmux is needed" >&2; exit 1; }
cmake --build "$build_dir" --target driver_harness >/dev/null

dir="$(mktemp -d)"
# In $dir, so the socket tmux leaves behind goes with it.
socket="$dir/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  if [ -s "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

tmux -S "$socket" -f /dev/null new-session -d -x 150 -y 50 \
  "echo \$\$ > '$dir/pid' && HARNESS_LOG='$dir/log' exec '$PWD/$harness' idle -c '$PWD/tests/fixtures/config/minimal.toml'"
for _ in $(seq 200); do [ -s "$dir/pid" ] && break; sleep 0.05; done
pid="$(cat "$dir/pid")"
sleep 2  # past start-up

# utime + stime in clock ticks (fields 14 and 15; the name may hold spaces).
ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
# Time on the CPU of every thread, in nanoseconds.
nanos() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }

ticks_start="$(ticks)"; nanos_start="$(nanos)"
sleep "$seconds"
ticks_end="$(ticks)"; nanos_end="$(nanos)"
hz="$(getconf CLK_TCK)"

awk -v t="$((ticks_end - ticks_start))" -v hz="$hz" -v n="$((nanos_end - nanos_start))" -v s="$seconds" 'BEGIN {
  printf "idle cost over %d s: %.3f %% of one core (/proc stat, %d ticks of 1/%d s); %.4f %% (schedstat)\n",
    s, 100 * t / hz / s, t, hz, 100 * n / 1e9 / s
}'
