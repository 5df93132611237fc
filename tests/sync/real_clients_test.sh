#!/usr/bin/env bash
# Real clients against the sync server on a loopback port: curl and
# openssl s_client for TLS versions, the certificate and its pin, and raw
# malformed requests. Usage: real_clients_test.sh <kelvo_sync_test_server>
set -euo pipefail

server_bin="$1"
for tool in curl openssl timeout; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/setup installs it)"; exit 1; }
done

work="$(mktemp -d)"
server_pid=""
cleanup() {
  exec {to_server}>&- 2>/dev/null || true
  if [ -n "$server_pid" ]; then wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in"
"$server_bin" --handshake-ms 1500 --request-ms 1500 --max-body-bytes 4096 \
  <"$work/in" >"$work/out" 2>"$work/err" &
server_pid=$!
exec {to_server}>"$work/in"   # the server runs until this closes

for _ in $(seq 50); do grep -q '^fingerprint=' "$work/out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/^port=//p' "$work/out")"
cert="$(sed -n 's/^certificate=//p' "$work/out")"
fingerprint="$(sed -n 's/^fingerprint=//p' "$work/out")"
pairing_token="$(sed -n 's/^pairing_token=//p' "$work/out")"
[ -n "$port" ] || { echo "server did not start"; cat "$work/err"; exit 1; }
base="https://127.0.0.1:$port/api/mobile/v1"

failures=0
check() {  # check <name> <expected substring> <actual>
  if [[ "$3" == *"$2"* ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected to find [$2] in:"; printf '%s\n' "$3" | sed 's/^/     /'
    failures=$((failures + 1))
  fi
}
raw() {  # raw <bytes as printf format>: one request over TLS, the raw answer
  printf "$1" | timeout 20 openssl s_client -quiet -connect "127.0.0.1:$port" 2>/dev/null || true
}

# curl verifies the certificate against itself (its SAN holds 127.0.0.1).
for version in 1.2 1.3; do
  answer="$(timeout 20 curl -sS --cacert "$cert" --tlsv$version --tls-max $version -D - "$base/status")"
  check "curl TLS $version status line" $'HTTP/1.0 200 OK\r\n' "$answer"
  check "curl TLS $version body" '{"service_name": "KELVO Mobile Sync", "protocol_version": "1"' "$answer"
done
headers="$(timeout 20 curl -sS --cacert "$cert" -D - -o /dev/null "$base/status" | tr -d '\r')"
names="$(printf '%s\n' "$headers" | sed -n '2,$s/:.*//p' | paste -sd, -)"
check "exactly the four headers in order" "Server,Date,Content-Type,Content-Length" "$names"
check "server token" "Server: KELVOMobileSync/1.0 Boost.Beast/" "$headers"
check "content type" "Content-Type: application/json; charset=utf-8" "$headers"
check "date format" "$(date -u '+Date: %a, %d %b %Y')" "$headers"

for flag in -tls1_2 -tls1_3; do
  out="$(echo | timeout 20 openssl s_client -connect "127.0.0.1:$port" $flag -brief 2>&1 || true)"
  check "s_client $flag" "Protocol version: TLSv1.${flag: -1}" "$out"
done
pin="$(echo | timeout 20 openssl s_client -connect "127.0.0.1:$port" 2>/dev/null |
  openssl x509 -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')"
check "served certificate matches the pin" "$fingerprint" "$pin"

# TLS 1.1: a client willing to speak it (no system minimum, lowest security
# level) is refused by the server's own alert ...
old_client=(env OPENSSL_CONF=/dev/null openssl s_client -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0')
out="$(echo | timeout 20 "${old_client[@]}" -connect "127.0.0.1:$port" 2>&1 || true)"
check "TLS 1.1 refused by the server" "alert protocol version" "$out"
# ... while the same client does reach a server that allows TLS 1.1.
(sleep 5 | env OPENSSL_CONF=/dev/null timeout 7 openssl s_server -tls1_1 \
  -cipher 'DEFAULT:@SECLEVEL=0' -accept 127.0.0.1:0 \
  -cert "$cert" -key "$(dirname "$cert")/key.pem" >"$work/control" 2>&1 &)
for _ in $(seq 50); do grep -q '^ACCEPT' "$work/control" 2>/dev/null && break; sleep 0.1; done
control_port="$(sed -n 's/^ACCEPT .*://p' "$work/control")"
out="$(echo | timeout 10 "${old_client[@]}" -brief -connect "127.0.0.1:$control_port" 2>&1 || true)"
check "control: the TLS 1.1 client works elsewhere" "Protocol version: TLSv1.1" "$out"

# Pairing and the reads with curl (the first of the five pair requests a
# minute this address may make).
answer="$(timeout 20 curl -sS --cacert "$cert" -H 'Content-Type: application/json' \
  -d "{\"pairing_token\": \"$pairing_token\", \"device_name\": \"curl phone\"}" "$base/pair")"
check "pair with the pairing token" '"device_name": "curl phone", "platform": "android"' "$answer"
session="$(printf '%s' "$answer" | sed -n 's/.*"token": "\([^"]*\)".*/\1/p')"
check "session token of 32 characters" "32" "${#session}"
bearer=(-H "Authorization: Bearer $session")
answer="$(timeout 20 curl -sS --cacert "$cert" "${bearer[@]}" "$base/master-data")"
check "master data" '"schema_version": 5, "default_currency": "USD"' "$answer"
answer="$(timeout 20 curl -sS --cacert "$cert" "${bearer[@]}" "$base/transactions/changes?after_event_id=7&limit=5")"
check "change feed" '{"changes": [], "last_event_id": 7, ' "$answer"
answer="$(timeout 20 curl -sS --cacert "$cert" "${bearer[@]}" -d '{"last_acked_event_id": "3"}' "$base/transactions/ack")"
check "acknowledgement" '"last_acked_event_id": 3}' "$answer"
answer="$(timeout 20 curl -sS --cacert "$cert" -H "Authorization: Bearer x$session" "$base/snapshot")"
check "unknown session" '"Missing or expired mobile sync session."' "$answer"

# Malformed and hostile requests.
out="$(raw 'POST /api/mobile/v1/pair HTTP/1.1\r\nHost: x\r\n\r\n')"
check "POST without Content-Length is the body {}" '"error": "Pairing requires a pairing_code or pairing_token."' "$out"
out="$(raw 'POST /api/mobile/v1/pair HTTP/1.1\r\nContent-Length: abc\r\n\r\n{}')"
check "non-numeric Content-Length" $'HTTP/1.0 500 Internal Server Error' "$out"
check "non-numeric Content-Length envelope" '"error_code": "internal_error"' "$out"
out="$(raw 'POST /api/mobile/v1/pair HTTP/1.1\r\nContent-Length: 5000\r\n\r\n{}')"
check "oversized body" '413 Payload Too Large' "$out"
out="$(raw 'POST /api/mobile/v1/pair HTTP/1.1\r\nContent-Length: 3\r\n\r\n[1]')"
check "body not an object" '"The request body must be a JSON object."' "$out"
out="$(raw 'POST /api/mobile/v1/transactions/push HTTP/1.1\r\nContent-Length: 3000\r\n\r\n{}')"
check "early answer despite an unread body" '"Authorization header is missing."' "$out"
out="$(raw 'GET /api/mobile/v1/pair HTTP/1.1\r\n\r\n')"
check "wrong method on a known path" '{"error": "Endpoint not found", "error_code": "not_found"}' "$out"
out="$(raw 'PUT /api/mobile/v1/status HTTP/1.1\r\n\r\n')"
check "unsupported method" '501 Not Implemented' "$out"
out="$(raw 'HELLO\r\n\r\n')"
check "unparsable request" '400 Bad Request' "$out"
out="$(raw "GET /api/mobile/v1/status HTTP/1.1\r\nX: $(head -c 40000 /dev/zero | tr '\0' a)\r\n\r\n")"
check "oversized head" '431 Request Header Fields Too Large' "$out"

# Slow clients: a head that never ends, a body that never comes. Each is
# answered after the request time-out (1.5 s), long before the client quits.
slow() {  # slow <bytes>: sends them, stays silent for 4 s; the answer and its delay
  local start
  start=$(date +%s%N)
  (printf "$1"; sleep 4) | {
    timeout 20 openssl s_client -quiet -connect "127.0.0.1:$port" 2>/dev/null || true
    local ms=$((($(date +%s%N) - start) / 1000000))
    if [ "$ms" -lt 3500 ]; then echo "[in time]"; else echo "[after $ms ms]"; fi
  }
}
out="$(slow 'GET /api/mobile/v1/status HTTP/1.1\r\n')"
check "slow head" '408 Request Timeout' "$out"
check "slow head cut off in time" '[in time]' "$out"
out="$(slow "POST /api/mobile/v1/transactions/ack HTTP/1.1\r\nAuthorization: Bearer $session\r\nContent-Length: 50\r\n\r\n{\"a")"
check "slow body" '"error_code": "request_timeout"' "$out"
check "slow body cut off in time" '[in time]' "$out"

# A client that never starts TLS is closed after the handshake time-out.
start=$SECONDS
exec {idle}<>"/dev/tcp/127.0.0.1/$port"
if timeout 10 cat <&"$idle" >/dev/null; then echo "ok   idle TCP client closed"; else
  echo "FAIL idle TCP client kept open"; failures=$((failures + 1)); fi
exec {idle}>&-
# Plain HTTP on the TLS port.
out="$(printf 'GET /api/mobile/v1/status HTTP/1.0\r\n\r\n' |
  timeout 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port; cat >&3; cat <&3" 2>/dev/null || true)"
check "plain HTTP gets no answer" "" "$out"
[ -z "$out" ] || { echo "FAIL plain HTTP answered"; failures=$((failures + 1)); }

# The server is still serving.
answer="$(timeout 20 curl -sS --cacert "$cert" "$base/status")"
check "still serving" '"pairing_required": true' "$answer"

exec {to_server}>&-
if ! timeout 20 tail --pid="$server_pid" -f /dev/null; then echo "FAIL server did not stop"; failures=$((failures + 1)); fi
wait "$server_pid" || { echo "FAIL server exit status"; failures=$((failures + 1)); }
server_pid=""
[ ! -e "$(dirname "$cert")" ] || { echo "FAIL certificate folder left behind"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"; echo "--- server log"; cat "$work/err"; exit 1
fi
echo "all checks passed"
