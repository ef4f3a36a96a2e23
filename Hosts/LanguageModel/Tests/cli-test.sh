#!/bin/sh
# Drives lumora-language-model in a fresh home: unavailable until configured, the key read from
# standard input into the secure item store and never written to the settings; credentials in
# the URL refused; status showing every setting and whether a server on loopback answers.
set -eu
cli="$1"
home="$2"
replay="$3"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cli" status | grep -q 'unavailable (featuresNotEnabled)' || fail "available before it was configured"
[ -e "$home/data/lumora/vaultring" ] && fail "status created the secure item store"
echo 'sk-test' | "$cli" set-api-key 2>/dev/null && fail "a key was stored with no endpoint"

"$cli" configure http://127.0.0.1:9/v1 small-model --timeout 20 | grep -qx 'available' || fail "not available once configured"
echo 'sk-test-key' | "$cli" set-api-key
"$cli" status | grep -qx 'API key: stored' || fail "the key was not stored"
grep -rq 'sk-test-key' "$home/config" && fail "the key reached the settings"
grep -q 'small-model' "$home/config/lumora/defaults/com.zantic.LanguageModel.plist" || fail "the model name was not written"
"$cli" remove-api-key
"$cli" status | grep -qx 'API key: none' || fail "the key was not removed"
"$cli" configure ftp://127.0.0.1/ m 2>/dev/null && fail "a bad endpoint was taken"

# Help is asked for, not a mistake, wherever it stands.
for words in "--help" "configure --help" "status --help"; do
  # shellcheck disable=SC2086
  "$cli" $words > "$home/help" 2> "$home/help-err" || fail "$words did not exit 0"
  grep -q '^usage: lumora-language-model' "$home/help" || fail "$words printed no help on standard output"
  [ -s "$home/help-err" ] && fail "$words wrote to standard error"
done

# A secret never goes into the settings by way of the URL.
for endpoint in 'http://user:pw-secret@127.0.0.1/v1' 'http://127.0.0.1/v1?api_key=sk-secret'; do
  "$cli" configure "$endpoint" m 2>/dev/null && fail "configure took $endpoint"
done
grep -rq 'secret' "$home/config" && fail "a secret from the URL reached the settings"
# One written before such endpoints were refused is not shown.
plist="$home/config/lumora/defaults/com.zantic.LanguageModel.plist"
sed 's|<string>http://127.0.0.1:9/v1</string>|<string>http://user:pw-secret@127.0.0.1:9/v1?api_key=sk-secret</string>|' "$plist" > "$plist.new"
mv "$plist.new" "$plist"
"$cli" status > "$home/out"
grep -q 'secret' "$home/out" && fail "status showed a secret of the URL: $(cat "$home/out")"
grep -qx 'endpoint: http://127.0.0.1:9/v1 (credentials or a query not shown; run configure again)' "$home/out" \
  || fail "status did not say why the endpoint is not shown: $(cat "$home/out")"

# A time-out belongs to the configuration that set it; status shows it and the deny list.
echo 'bad' > "$home/deny"
"$cli" configure http://127.0.0.1:9/v1 m --timeout 3 --deny-list "$home/deny" | grep -qx 'time-out: 3 s' || fail "the time-out was not shown"
"$cli" configure http://127.0.0.1:9/v1 m > "$home/out"
grep -qx 'time-out: 120 s (default)' "$home/out" || fail "an old time-out was kept: $(cat "$home/out")"
"$cli" status > "$home/out"
grep -qx 'time-out: 120 s (default)' "$home/out" || fail "status shows no time-out"
grep -qx "deny list: $home/deny" "$home/out" || fail "status shows no deny list"
grep -q '^server: .*nothing accepts connections' "$home/out" || fail "status did not check the server: $(cat "$home/out")"
# Without its deny list nothing is checked: status says the model cannot be used, as every agent finds it.
mv "$home/deny" "$home/deny.away"
"$cli" status > "$home/out"
grep -q "the deny list $home/deny cannot be read" "$home/out" || fail "status did not say the deny list is missing: $(cat "$home/out")"
mv "$home/deny.away" "$home/deny"

printf 'sk with spaces\n' | "$cli" set-api-key 2>/dev/null && fail "a key with spaces was stored"
"$cli" status | grep -qx 'API key: none' || fail "the key with spaces was stored"

# A server that answers, and one that accepts and stays silent: status waits no longer than the
# time-out for it.
cat > "$home/script.json" <<'JSON'
{"format": "lumora.language-model.script", "version": 1, "model": "m", "turns": [{"reply": {"text": "hi"}}]}
JSON
"$replay" "$home/script.json" "$home/replay-port" 2> "$home/replay-err" &
replay_pid=$!
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1])); __import__("os").rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(120)' "$home/silent-port" &
silent_pid=$!
trap 'kill $replay_pid $silent_pid 2>/dev/null' EXIT
i=0
while { [ ! -s "$home/replay-port" ] || [ ! -s "$home/silent-port" ]; } && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$home/replay-port" ] || fail "the replay server did not start: $(cat "$home/replay-err")"
[ -s "$home/silent-port" ] || fail "the silent server did not start"
"$cli" configure "http://127.0.0.1:$(cat "$home/replay-port")/v1" m > /dev/null
"$cli" status | grep -q '^server: answers (HTTP ' || fail "the answering server was not found"
"$cli" configure "http://127.0.0.1:$(cat "$home/silent-port")/v1" m --timeout 1 > /dev/null
timeout 30 "$cli" status > "$home/out" || fail "status did not end"
grep -qx 'server: the model server did not answer in time' "$home/out" || fail "the silent server was not reported: $(cat "$home/out")"

# A server behind a private certificate is trusted when SSL_CERT_FILE names it, and only then.
if command -v openssl >/dev/null 2>&1; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$home/tls.key" -out "$home/tls.pem" 2>/dev/null || fail "no certificate was made"
  python3 -c 'import http.server, os, ssl, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def answer(self):
        self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"{}")
    do_GET = do_POST = answer
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True)
open(sys.argv[1] + ".tmp", "w").write(str(server.server_address[1])); os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()' "$home/tls-port" "$home/tls.pem" "$home/tls.key" 2> "$home/tls-err" &
  tls_pid=$!
  trap 'kill $replay_pid $silent_pid $tls_pid 2>/dev/null' EXIT
  i=0
  while [ ! -s "$home/tls-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$home/tls-port" ] || fail "the TLS server did not start: $(cat "$home/tls-err")"
  "$cli" configure "https://127.0.0.1:$(cat "$home/tls-port")/v1" m --timeout 5 > /dev/null
  timeout 30 "$cli" status > "$home/out"
  grep -q '^server: answers (HTTP ' "$home/out" && fail "a certificate nobody trusts was trusted"
  SSL_CERT_FILE="$home/tls.pem" timeout 30 "$cli" status > "$home/out"
  grep -q '^server: answers (HTTP ' "$home/out" || fail "the certificate SSL_CERT_FILE names was not trusted: $(cat "$home/out")"
fi
echo ok
