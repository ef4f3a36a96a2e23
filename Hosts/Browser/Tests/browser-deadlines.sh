#!/bin/sh
# Every wait of the browser on something outside it ends with a message naming what it waited
# for, the deadlines shortened through the environment: an engine that never speaks on its
# pipe, one that answers its start and then nothing, a server that trickles one byte every 2 s,
# and, in a window (under Xvfb when installed), a server that never answers, which leaves the
# window open. Each run is bounded, so a hang fails the case instead of the whole test.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
mkdir -p "$profile/home"
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
command -v "${LUMORA_CHROMIUM:-/usr/lib/chromium/chromium}" >/dev/null 2>&1 || [ -x /usr/bin/chromium ] || { echo "Chromium is not installed: skipped"; exit 77; }
printf '#!/bin/sh\nexec sleep 600\n' > "$profile/silent-engine"
cat > "$profile/start-only-engine" <<'PY'
#!/usr/bin/python3
# Answers the browser's first question on its pipe, then nothing.
import json, os
pending = b""
while True:
    chunk = os.read(3, 65536)
    if not chunk:
        break
    pending += chunk
    while b"\0" in pending:
        text, pending = pending.split(b"\0", 1)
        message = json.loads(text)
        if message.get("method") == "Browser.getVersion":
            os.write(4, json.dumps({"id": message["id"], "result": {"product": "stand-in"}}).encode() + b"\0")
PY
chmod +x "$profile/silent-engine" "$profile/start-only-engine"
# A server on 127.0.0.1: "silent" takes connections and never answers, "trickle" answers one
# byte every 2 s. Sets $served to its address.
start_server() {
  mkfifo "$profile/port-$1"
  python3 -c '
import socket, sys, threading, time
kind = sys.argv[2]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
with open(sys.argv[1], "w") as f: f.write(str(server.getsockname()[1]) + "\n")
answer = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 200\r\n\r\n<title>slow</title>" + b"x" * 181
def trickle(connection):
    try:
        for byte in answer:
            connection.send(bytes([byte]))
            time.sleep(2)
    except OSError:
        pass
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    if kind == "trickle": threading.Thread(target=trickle, args=(connection,), daemon=True).start()
' "$profile/port-$1" "$1" >/dev/null &
  pids="${pids:-} $!"
  read -r port < "$profile/port-$1"
  served="http://127.0.0.1:$port/"
}
trap 'kill ${pids:-} 2>/dev/null; rm -rf "$profile"' EXIT
start_server silent
silent="$served"
start_server trickle
trickle="$served"
page="data:text/html,<title>t</title>"
failures=0
# name | engine (empty: the installed one) | the deadline set | URL | the line expected on standard error
while IFS='|' read -r name engine deadline url expected; do
  [ -n "$name" ] || continue
  err=$(env ${engine:+LUMORA_CHROMIUM="$profile/$engine"} "$deadline" timeout 60 "$browser" --profile "$profile" --headless --text "$url" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 1 ]; then echo "$name: exit status $status, not 1: $err"; failures=$((failures + 1)); continue; fi
  echo "$err" | grep -qF "$expected" || { echo "$name: no \"$expected\" in: $err"; failures=$((failures + 1)); }
done <<CASES
an engine silent on its pipe|silent-engine|LUMORA_WEBENGINE_START_DEADLINE=2|$page|lumora-browser: the page did not load: The web engine did not answer on its pipe within 2 seconds
an engine that answers only its start|start-only-engine|LUMORA_WEBENGINE_CALL_DEADLINE=2|$page|lumora-browser: the page did not load: The engine did not answer Target.createTarget within 2 seconds
a server that answers one byte every 2 s||LUMORA_BROWSER_LOAD_DEADLINE=3|$trickle|lumora-browser: the page did not load within 3 seconds
CASES
# In a window the deadline is said and the browser goes on running, its window open.
if command -v Xvfb >/dev/null 2>&1; then
  out=$(QT_QPA_PLATFORM=xcb LUMORA_BROWSER_LOAD_DEADLINE=3 timeout 90 "$xvfb_run" -s "-screen 0 1280x900x24" sh -c '
"$1" --profile "$2" --window "$3" 2>"$2/window-err" >/dev/null &
browser=$!
for i in $(seq 1 60); do grep -q "did not load within" "$2/window-err" && break; sleep 0.5; done
sleep 2
if kill -0 $browser 2>/dev/null; then echo running; kill $browser; else echo ended; fi
wait $browser 2>/dev/null
cat "$2/window-err"' sh "$browser" "$profile" "$silent" 2>&1)
  echo "$out" | grep -q "^lumora-browser: the page did not load within 3 seconds$" || { echo "window: no deadline message: $out"; failures=$((failures + 1)); }
  echo "$out" | grep -q "^running$" || { echo "window: the browser ended at the deadline: $out"; failures=$((failures + 1)); }
else
  echo "Xvfb is not installed: the window case is skipped"
fi
[ "$failures" -eq 0 ]
