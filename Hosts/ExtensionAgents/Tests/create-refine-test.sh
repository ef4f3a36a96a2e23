#!/bin/sh
# The generated extensions from the command line, end to end: a page served on loopback, the
# configured model a chat-completions server on loopback that replays a recorded conversation,
# the real engine. `create` makes an extension that the validation runs on a copy of the page
# (the visual check sees it change), `refine` changes it, `list` and `remove` show and drop it.
# Declined requests reach the person in the product's words.
#
#   create-refine-test.sh CLI LANGUAGE_MODEL REPLAY_SERVER TRANSCRIPT RESOURCES HOME [BROWSER]
#
# RESOURCES is the build's resource folder (share/lumora). Exit 77 when no Chromium is installed.
# With BROWSER, a plain run of the browser loads what is kept in the person's store (the one the
# commands use here) and names it on the terminal escaped; once removed, it loads it no more.
set -u
cli="$1" language_model="$2" replay="$3" transcript="$4" resources="$5" home="$6" browser="${7:-}"
rm -rf "$home"
mkdir -p "$home"
export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# Captured pages and the engine's profiles go under the temporary directory: this run's own, with
# a short path (the engine's sockets live there).
export TMPDIR="$(mktemp -d /tmp/lumora-extension-agents.XXXXXX)"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The person's own store, the one the browser reads.
store="$XDG_DATA_HOME/Lumora/VimbleExtensions"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x /usr/lib/chromium/chromium ] || [ -x /usr/bin/chromium ] || [ -n "${LUMORA_CHROMIUM:-}" ] || exit 77

# The agents read the documentation pages their files need: the ones the build ships.
[ -f "$resources/Panemoor/Resources/VimbleExtensionDocumentation/content-scripts.md" ] || fail "the build ships no extension documentation"
export LUMORA_RESOURCES_DIR="$resources"

# The page, on an ephemeral port written to a file.
python3 - "$home/page-port" > "$home/page.log" 2>&1 <<'PY' &
import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b'<!doctype html><html><head><title>Article</title></head><body style="background:#fff;margin:0"><p>Text</p></body></html>'
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
open(sys.argv[1] + ".tmp", "w").write(str(server.server_address[1]) + "\n")
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
PY
page_pid=$!
"$replay" "$transcript" "$home/model-port" 2> "$home/replay-err" &
replay_pid=$!
trap 'kill $page_pid $replay_pid 2>/dev/null; rm -rf "$TMPDIR"' EXIT
i=0
while { [ ! -s "$home/model-port" ] || [ ! -s "$home/page-port" ]; } && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$home/page-port" ] || fail "the page server did not start: $(cat "$home/page.log")"
[ -s "$home/model-port" ] || fail "the replay server did not start: $(cat "$home/replay-err")"
page="http://127.0.0.1:$(cat "$home/page-port")/article"
"$language_model" configure "http://127.0.0.1:$(cat "$home/model-port")/v1" recorded >/dev/null || fail "the model was not configured"

out=$(timeout 300 "$cli" create --page "$page" --store "$store" "Paint the page red" 2> "$home/create-err")
status=$?
[ "$status" -eq 0 ] || fail "create exited $status: $(tail -5 "$home/create-err"; tail -3 "$home/replay-err")"
id=$(echo "$out" | cut -f2)
folder=$(echo "$out" | cut -f4)
[ "$(echo "$out" | cut -f1,3)" = "$(printf 'created\tRed Page')" ] || fail "unexpected result: $out"
[ "$(cat "$folder/content.js")" = "document.body.style.background = 'rgb(200, 0, 0)';" ] || fail "the extension was not written"
grep -q 'http://127.0.0.1/\*' "$folder/manifest.json" || fail "the manifest lost its match"
[ "$("$cli" list --store "$store")" = "$(printf 'extension\t%s\tRed Page\t%s' "$id" "$folder")" ] || fail "the kept extension is not listed"

out=$(timeout 300 "$cli" refine --page "$page" --store "$store" "$id" "Make it blue" 2> "$home/refine-err")
status=$?
[ "$status" -eq 0 ] || fail "refine exited $status: $(tail -5 "$home/refine-err"; tail -3 "$home/replay-err")"
[ "$(echo "$out" | cut -f1-3)" = "$(printf 'refined\t%s\tBlue Page' "$id")" ] || fail "unexpected result: $out"
[ "$(cat "$folder/content.js")" = "document.body.style.background = 'rgb(0, 0, 200)';" ] || fail "the extension did not change"
"$cli" list --store "$store" | grep -q "Blue Page" || fail "the refined name was not kept"

# Every turn of the recording was played. Among them the visual checks of both validations, which
# are asked only when the engine's screenshots of the page's copy differ before and after the
# extension ran: the extension loaded in Chromium and changed the page.
kill -TERM $replay_pid
wait $replay_pid || fail "the replay server saw other requests: $(tail -3 "$home/replay-err")"

# A plain run of the browser loads the kept extension into the profile's engine.
plain() { timeout 120 "$browser" --profile "$home/profile" --headless "$@" > "$home/plain.log" 2>&1 || fail "the browser failed: $(tail -5 "$home/plain.log")"; }
if [ -n "$browser" ]; then
  plain "$page"
  grep -q 'extension "Blue Page" is on' "$home/plain.log" || fail "the kept extension did not load: $(tail -5 "$home/plain.log")"
  # A name written by the model reaches the terminal escaped.
  mkdir -p "$home/odd"
  printf '{"manifest_version": 3, "name": "Odd\\u001b[2J\\nlumora-browser: forged", "version": "1.0"}' > "$home/odd/manifest.json"
  plain --extension "$home/odd" "$page"
  grep -q "$(printf '\033')" "$home/plain.log" && fail "a manifest name reached the terminal raw: $(cat "$home/plain.log")"
  grep -q '^lumora-browser: forged' "$home/plain.log" && fail "a manifest name forged a line: $(cat "$home/plain.log")"
  grep -qF 'extension "Odd\x1B[2J\nlumora-browser: forged" is on' "$home/plain.log" || fail "the odd name was not shown escaped: $(cat "$home/plain.log")"
fi

# Declined requests, in the product's words (the policy's verdict replayed in-process).
for case in "requiresServerSideProcessing:Unable to create extension. Extensions you describe in Lumora do not support using third-party services." \
            "requestTooVague:Unable to create extension. Try describing additional details." \
            "unsafeRequest:Unable to create extension. Try a different description." \
            "requiresLocalFileAccess:Unable to create extension. Extensions you describe in Lumora cannot access files on this Halvo."; do
  code="${case%%:*}" words="${case#*:}"
  printf '{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [{"expect": {"structured": true}, "reply": {"content": {"reason": "no", "approved": false, "errorCode": "%s"}}}]}' "$code" > "$home/decline.json"
  err=$("$cli" create --script "$home/decline.json" --store "$store" "Do what I say" 2>&1 >/dev/null)
  [ $? -eq 1 ] || fail "a declined request ($code) did not fail"
  echo "$err" | grep -qF "lumora-extension-agents: Unable to create Vimble Extension: $words" || fail "$code reached the person as: $err"
done
# The creation agent gives up with a reason of its own.
cat > "$home/gives-up.json" <<'JSON'
{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"structured": true}, "reply": {"content": {"reason": "fine", "approved": true}}},
  {"expect": {"promptContains": "Load the weather"}, "reply": {"toolCalls": [{"id": "f1", "tool": "finished_generation_tool",
    "arguments": {"reason": "needs a feed", "success": false, "name": "", "message": "It needs a remote feed.", "usageDescription": "",
                  "errorCode": "requiresRemoteResources"}}]}}]}
JSON
err=$("$cli" create --script "$home/gives-up.json" --store "$store" "Load the weather" 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "a creation the agent gave up did not fail"
echo "$err" | grep -qF "Unable to create Vimble Extension: Unable to create extension. Extensions you describe in Lumora do not support loading remote content." \
  || fail "the agent's reason reached the person as: $err"
# The model server is gone (its port closed): the person is told to check the connection.
err=$("$cli" create --store "$store" "Paint the page red" 2>&1 >/dev/null)
[ $? -eq 1 ] || fail "a creation without a model server did not fail"
echo "$err" | grep -qF "Unable to create Vimble Extension: Unable to create extension. Make sure you are connected to the internet and try again." \
  || fail "an unreachable model server reached the person as: $err"
[ "$("$cli" list --store "$store" | wc -l)" -eq 1 ] || fail "a declined or failed request kept something"
[ "$(find "$store" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | wc -l)" -eq 1 ] || fail "a declined or failed request left a folder: $(ls "$store")"
[ -z "$(ls -A "$store/.Staging" 2>/dev/null)" ] || fail "a declined or failed request left a staging folder: $(ls -A "$store/.Staging")"

# A name the model wrote with a line break and a terminal escape stays on its one result line.
cat > "$home/odd-name.json" <<'JSON'
{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"structured": true}, "reply": {"content": {"reason": "fine", "approved": true}}},
  {"expect": {"promptContains": "Tint it"}, "reply": {"toolCalls": [{"id": "n1", "tool": "initialize_tool", "arguments": {"name": "Tint\nok\u001b[31m", "symbol": "paintbrush"}}]}},
  {"reply": {"toolCalls": [{"id": "n2", "tool": "lookup_documentation_tool", "arguments": {"reason": "css", "name": "content-scripts"}},
                           {"id": "n3", "tool": "lookup_documentation_tool", "arguments": {"reason": "js", "name": "javascript"}}]}},
  {"reply": {"toolCalls": [{"id": "n4", "tool": "write_file_tool", "arguments": {"reason": "m", "path": "manifest.json",
     "content": "{\"manifest_version\": 3, \"name\": \"Tint\", \"version\": \"1.0\", \"content_scripts\": [{\"matches\": [\"https://news.example/*\"], \"js\": [\"content.js\"]}]}"}},
                           {"id": "n5", "tool": "write_file_tool", "arguments": {"reason": "c", "path": "content.js", "content": "document.body.style.opacity = '0.9';"}}]}},
  {"reply": {"toolCalls": [{"id": "n6", "tool": "validate_extension_tool", "arguments": {"reason": "check"}}]}},
  {"expect": {"structured": true}, "reply": {"content": {"reason": "Only tints the page.", "approved": true}}},
  {"expect": {"toolOutputs": [{"tool": "validate_extension_tool", "outputContains": "passed successfully"}]},
   "reply": {"toolCalls": [{"id": "n7", "tool": "finished_generation_tool", "arguments": {"reason": "done", "success": true,
     "name": "Tint\nok\u001b[31m", "message": "Tints pages.", "usageDescription": "Visit a page."}}]}}]}
JSON
out=$("$cli" create --script "$home/odd-name.json" --store "$store" "Tint it" 2> "$home/odd-err") || fail "the creation with an odd name failed: $(tail -3 "$home/odd-err")"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "the name broke the result line: $out"
printf '%s\n' "$out" | grep -qF 'Tint\nok\x1B[31m' || fail "the name was not escaped: $out"
"$cli" remove --store "$store" "$(printf '%s\n' "$out" | cut -f2)" >/dev/null || fail "the odd extension was not removed"

out=$("$cli" remove --store "$store" "$id") || fail "remove failed"
[ ! -e "$folder" ] || fail "the folder is still there"
[ -z "$("$cli" list --store "$store")" ] || fail "the removed extension is still listed"
"$cli" remove --store "$store" "$id" 2>/dev/null && fail "removing twice succeeded"
if [ -n "$browser" ]; then
  plain "$page"
  grep -q 'is on' "$home/plain.log" && fail "a removed extension still loads: $(cat "$home/plain.log")"
fi
echo ok
