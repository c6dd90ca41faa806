#!/usr/bin/env bash
# Captures the task lists of a real aria2c into fuzz/corpus/task_list/: running, queued, paused,
# finished and failed tasks (names with blanks, percent-escapes and non-ASCII text among them),
# asked for with the client's nine keys, and the reply to a wrong secret. Everything runs on
# loopback, on free ports, in a temporary folder; the daemon and the file server it started
# are ended by their process ids.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=fuzz/corpus/task_list
WORK=$(mktemp -d)
ARIA_PID=
HTTP_PID=
cleanup() {
  [ -n "$ARIA_PID" ] && kill "$ARIA_PID" 2>/dev/null || true
  [ -n "$HTTP_PID" ] && kill "$HTTP_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
HTTP_PORT=$(free_port)
RPC_PORT=$(free_port)
SECRET=0123456789abcdef0123456789abcdef

mkdir -p "$WORK/served/Reports 2024" "$WORK/downloads"
head -c 20000000 /dev/zero >"$WORK/served/Reports 2024/big file.bin"
printf 'small' >"$WORK/served/Reports 2024/small.txt"
printf 'tiny' >"$WORK/served/Reports 2024/文件.txt"
(cd "$WORK/served" && exec python3 -m http.server "$HTTP_PORT" --bind 127.0.0.1 >/dev/null 2>&1) &
HTTP_PID=$!

aria2c --enable-rpc=true --rpc-listen-all=false --rpc-listen-port="$RPC_PORT" --rpc-secret="$SECRET" \
  --dir="$WORK/downloads" --max-concurrent-downloads=2 --max-overall-download-limit=20K --split=4 \
  --max-connection-per-server=4 --min-split-size=1M --max-tries=1 --auto-file-renaming=true \
  --daemon=false >/dev/null 2>&1 &
ARIA_PID=$!

rpc() {  # method, params after the token (a JSON list body without brackets)
  curl -s --max-time 8 -H 'Content-Type: application/json' "http://127.0.0.1:$RPC_PORT/jsonrpc" \
    -d "{\"jsonrpc\":\"2.0\",\"id\":\"ppc_1\",\"method\":\"$1\",\"params\":[\"token:$SECRET\"${2:+,$2}]}"
}
for _ in $(seq 50); do rpc aria2.getVersion >/dev/null 2>&1 && break; sleep 0.1; done
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$HTTP_PORT/" && break; sleep 0.1; done

base="http://127.0.0.1:$HTTP_PORT/Reports%202024"
# Two finished and two failed first, so that they are in the stopped list before the slow ones.
rpc aria2.addUri "[\"$base/small.txt\"]" >/dev/null
rpc aria2.addUri "[\"$base/%E6%96%87%E4%BB%B6.txt\"]" >/dev/null
rpc aria2.addUri "[\"$base/missing.bin\"]" >/dev/null
rpc aria2.addUri "[\"http://127.0.0.1:$HTTP_PORT/gone/other%20missing.bin\"]" >/dev/null
sleep 2
# Two running (the overall limit keeps them running), two queued behind them, two paused.
for n in 1 2 3 4; do
  rpc aria2.addUri "[\"$base/big%20file.bin\"],{\"out\":\"copy $n.bin\"}" >/dev/null
done
rpc aria2.addUri "[\"$base/big%20file.bin\"],{\"out\":\"paused 1.bin\",\"pause\":\"true\"}" >/dev/null
rpc aria2.addUri "[\"$base/big%20file.bin\"],{\"out\":\"paused 2.bin\",\"pause\":\"true\"}" >/dev/null
sleep 2

keys='["gid","status","totalLength","completedLength","downloadSpeed","files","dir","errorCode","errorMessage"]'
rpc aria2.tellActive "$keys" >"$OUT/aria2-tell-active.json"
rpc aria2.tellWaiting "0,1000,$keys" >"$OUT/aria2-tell-waiting.json"
rpc aria2.tellStopped "0,1000,$keys" >"$OUT/aria2-tell-stopped.json"
rpc aria2.tellActive >"$OUT/aria2-tell-active-all-keys.json"
rpc aria2.tellStopped "5,1000,$keys" >"$OUT/aria2-tell-stopped-past-the-end.json"
curl -s --max-time 8 -H 'Content-Type: application/json' "http://127.0.0.1:$RPC_PORT/jsonrpc" \
  -d '{"jsonrpc":"2.0","id":"ppc_1","method":"aria2.tellActive","params":["token:wrong"]}' \
  >"$OUT/aria2-wrong-secret.json"
ls -l "$OUT"
