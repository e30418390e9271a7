#!/usr/bin/env bash
# Speed and weight of the headless child agent, on loopback only:
#   1. "GET /status/lite" with keep-alive under wrk (requests per second, latency percentiles);
#   2. the agent left idle: CPU share of one core and resident memory over a quiet period.
# It starts its own agent in a temporary data folder (built program: build/src/quendoral) and stops it.
#
#   bench/agent_bench.sh [-d LOAD_SECONDS] [-i IDLE_SECONDS] [-c CONNECTIONS] [-t THREADS] [-P PORT]
set -euo pipefail
cd "$(dirname "$0")/.."

load_seconds=10
idle_seconds=60
connections=64
threads=1
port=17291

while getopts "d:i:c:t:P:h" opt; do
  case "$opt" in
    d) load_seconds="$OPTARG" ;;
    i) idle_seconds="$OPTARG" ;;
    c) connections="$OPTARG" ;;
    t) threads="$OPTARG" ;;
    P) port="$OPTARG" ;;
    *) sed -n '2,8p' "$0"; exit 2 ;;
  esac
done

binary=build/src/quendoral
if [ ! -x "$binary" ]; then
  echo "build the program first: ./test.sh (or ./run.sh --help)" >&2
  exit 1
fi
if ! command -v wrk >/dev/null 2>&1; then
  echo "wrk is missing: sudo apt-get install wrk" >&2
  exit 1
fi

work="$(mktemp -d)"
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill -TERM "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

QUENDORAL_MIRROR_FILE="$work/mirror.json" "$binary" agent --data-dir "$work/data" --bind 127.0.0.1 \
  --api-port "$port" --discovery-port 0 >"$work/agent.log" 2>&1 &
agent_pid=$!
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "the agent did not start:" >&2
  cat "$work/agent.log" >&2
  exit 1
fi

token="${QUENDORAL_FALLBACK_LAN_TOKEN:-}"
if [ -z "$token" ]; then
  token="$(sed -n 's/^QUENDORAL_FALLBACK_LAN_TOKEN:STRING=//p' build/CMakeCache.txt)"
fi

clk_tck="$(getconf CLK_TCK)"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$agent_pid/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$agent_pid/status"; }

echo "== GET /status/lite, keep-alive, $connections connections, $threads wrk thread(s), ${load_seconds}s"
# One warm-up second so the first connections do not count.
wrk -t "$threads" -c "$connections" -d 1s -H "X-Morvantel-Token: $token" \
  "http://127.0.0.1:$port/status/lite" >/dev/null
wrk -t "$threads" -c "$connections" -d "${load_seconds}s" --latency -H "X-Morvantel-Token: $token" \
  "http://127.0.0.1:$port/status/lite"
echo "agent resident memory after load: $(rss_kib) KiB"

# Give the server time to close the load's idle connections before the quiet period is measured.
sleep 32
echo "== idle for ${idle_seconds}s"
rss_before="$(rss_kib)"
ticks_before="$(cpu_ticks)"
start_ns="$(date +%s%N)"
peak=$rss_before
for _ in $(seq 1 "$idle_seconds"); do
  sleep 1
  now="$(rss_kib)"
  [ "$now" -gt "$peak" ] && peak=$now
done
ticks_after="$(cpu_ticks)"
end_ns="$(date +%s%N)"
awk -v t="$((ticks_after - ticks_before))" -v hz="$clk_tck" -v ns="$((end_ns - start_ns))" \
  'BEGIN { printf "idle CPU: %.3f %% of one core (%d ticks in %.1f s)\n", 100 * t / hz / (ns / 1e9), t, ns / 1e9 }'
echo "idle resident memory: ${rss_before} KiB at start, ${peak} KiB at most"

# A fresh agent that never served anything, for the baseline weight.
kill -TERM "$agent_pid"; wait "$agent_pid" 2>/dev/null || true
QUENDORAL_MIRROR_FILE="$work/mirror.json" "$binary" agent --data-dir "$work/fresh" --bind 127.0.0.1 \
  --api-port 0 --discovery-port 0 >"$work/fresh.log" 2>&1 &
agent_pid=$!
sleep 5
echo "fresh idle agent resident memory: $(rss_kib) KiB"
