#!/usr/bin/env bash
# Load test of the child agent's JSON API on the loopback interface with wrk (Debian package "wrk").
# The agent must already be running on this machine. Never points anywhere but 127.0.0.1.
#
#   bench/http_load.sh [-p PATH] [-P PORT] [-d SECONDS] [-c CONNECTIONS] [-t THREADS] [-k TOKEN]
#
#   -p  request path (default /ping; /status/lite once that route exists)
#   -P  API port (default 7291)
#   -d  duration in seconds (default 10)
#   -c  open connections (default 64; the server keeps at most 256)
#   -t  wrk threads (default 2)
#   -k  token sent as X-Morvantel-Token (default: $QUENDORAL_FALLBACK_LAN_TOKEN, else the build's setting);
#       requests from 127.x need only a valid token
set -euo pipefail
cd "$(dirname "$0")/.."

path=/ping
port=7291
duration=10
connections=64
threads=2
token="${QUENDORAL_FALLBACK_LAN_TOKEN:-}"

while getopts "p:P:d:c:t:k:h" opt; do
  case "$opt" in
    p) path="$OPTARG" ;;
    P) port="$OPTARG" ;;
    d) duration="$OPTARG" ;;
    c) connections="$OPTARG" ;;
    t) threads="$OPTARG" ;;
    k) token="$OPTARG" ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done

if ! command -v wrk >/dev/null 2>&1; then
  echo "wrk không có sẵn / wrk is missing: sudo apt-get install wrk" >&2
  exit 1
fi
if [ -z "$token" ] && [ -f build/CMakeCache.txt ]; then
  token="$(sed -n 's/^QUENDORAL_FALLBACK_LAN_TOKEN:STRING=//p' build/CMakeCache.txt)"
fi
case "$path" in
  /*) ;;
  *) path="/$path" ;;
esac
if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Không có máy chủ ở 127.0.0.1:$port / nothing listens on 127.0.0.1:$port (start the child agent first)" >&2
  exit 1
fi

args=(-t "$threads" -c "$connections" -d "${duration}s" --latency)
if [ -n "$token" ]; then
  args+=(-H "X-Morvantel-Token: $token")
fi
echo "wrk ${args[*]/$token/<token>} http://127.0.0.1:$port$path"
exec wrk "${args[@]}" "http://127.0.0.1:$port$path"
