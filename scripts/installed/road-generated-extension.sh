#!/bin/sh
# A generated extension made as a person makes one, from the prefix: the model is a scripted
# chat-completions server on loopback (configured with lumora-language-model), the request
# goes to `lumora-extension-agents create --page` over a page served on loopback, the creation
# agent reads the shipped documentation pages before it writes the extension's files, the
# validation runs it in the engine on a copy of the page, and the extension is kept in the
# person's store; a request holding a term of the deny list the installation ships is declined
# before the model is asked. Then a plain lumora-browser run of the same profile loads the kept extension
# and runs its content script, which changes the page's text. The server answers each turn of its script only when the request holds
# what the turn expects (the documentation pages' text must have come back: a page the bundle
# lacks fails the road), and it must have played every turn.
. "$(dirname "$0")/common.sh"
. "$here/pages-windows.sh"
need_tools python3 chromium
mkdir -p "$work/site"
printf '%s' '<!doctype html><html><head><title>Article</title></head><body style="background:#fff;margin:0"><p id=out>Plain text</p></body></html>' \
  > "$work/site/article.html"
serve_folder "$work/site"

# The model's side of the conversation. "contains"/"lacks": what the messages sent since the
# model's last answer must hold and must not; none of the tool outputs among them may be an
# error.
cat > "$work/model-script.json" <<'JSON'
[
 {"contains": ["Paint the page red"], "structured": true,
  "reply": {"content": {"reason": "Only changes how the page looks.", "approved": true}}},
 {"contains": ["# User's Request\n\nPaint the page red"],
  "reply": {"toolCalls": [{"id": "c1", "tool": "initialize_tool", "arguments": {"name": "Red Page", "symbol": "paintbrush"}}]}},
 {"contains": ["Name and symbol set successfully"],
  "reply": {"toolCalls": [{"id": "d1", "tool": "lookup_documentation_tool", "arguments": {"reason": "content scripts", "name": "content-scripts"}},
                          {"id": "d2", "tool": "lookup_documentation_tool", "arguments": {"reason": "scripts", "name": "javascript"}}]}},
 {"lacks": ["No documentation found"],
  "reply": {"toolCalls": [{"id": "c2", "tool": "write_file_tool", "arguments": {"reason": "manifest", "path": "manifest.json",
     "content": "{\"manifest_version\": 3, \"name\": \"Red Page\", \"version\": \"1.0\", \"content_scripts\": [{\"matches\": [\"http://127.0.0.1/*\"], \"js\": [\"content.js\"]}]}"}},
                          {"id": "c3", "tool": "write_file_tool", "arguments": {"reason": "paint", "path": "content.js",
     "content": "document.body.style.background = 'rgb(200, 0, 0)';\ndocument.getElementById('out').textContent = 'Painted by Red Page';"}}]}},
 {"contains": ["written successfully"],
  "reply": {"toolCalls": [{"id": "c4", "tool": "validate_extension_tool", "arguments": {"reason": "the page turns red"}}]}},
 {"contains": ["Painted by Red Page"], "structured": true,
  "reply": {"content": {"reason": "Only paints the page.", "approved": true}}},
 {"contains": ["BEFORE Screenshot"], "structured": true,
  "reply": {"content": {"summary": "The page background turned red.", "passed": true, "reason": "appliedOnLoad"}}},
 {"contains": ["Extension validation passed successfully!"],
  "reply": {"toolCalls": [{"id": "c5", "tool": "finished_generation_tool", "arguments": {"reason": "validated", "success": true,
     "name": "Red Page", "message": "Paints every page of this site red.", "usageDescription": "Visit the site and it turns red."}}]}}
]
JSON
cat > "$work/model.py" <<'PY'
import http.server, json, os, signal, sys
turns = json.load(open(sys.argv[1]))
played = []
failed = []
def finish(*_):
    left = len(turns) - len(played)
    if left: print(f"model: {left} turn(s) never asked for (the last request answered was turn {len(played)})", file=sys.stderr)
    sys.exit(1 if failed or left else 0)
signal.signal(signal.SIGTERM, finish)
def text(content):
    if isinstance(content, str): return content
    if isinstance(content, list): return "\n".join(p.get("text", "") for p in content if isinstance(p, dict))
    return ""
class Model(http.server.BaseHTTPRequestHandler):
    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
        messages = request.get("messages", [])
        last = max([i for i, m in enumerate(messages) if m.get("role") == "assistant"], default=-1)
        new = "\n".join(text(m.get("content")) for m in messages[last + 1:])
        n = len(played) + 1
        if failed or n > len(turns):
            failed.append(f"turn {n}: a request past the script")
            return self.answer(400, {"error": {"message": failed[-1], "type": "invalid_request_error"}})
        turn = turns[n - 1]
        wrong = [f"lacks {w!r}" for w in turn.get("contains", []) if w not in new]
        wrong += [f"holds {w!r}" for w in turn.get("lacks", []) if w in new]
        # Every tool the model called did what it asked.
        wrong += [f"tells of a failed tool: {text(m.get('content'))[:200]!r}" for m in messages[last + 1:]
                  if m.get("role") == "tool" and text(m.get("content")).startswith("Error: ")]
        if bool(turn.get("structured")) != ("response_format" in request): wrong.append("asks for structured output" if "response_format" in request else "asks for text")
        if wrong:
            failed.append(f"turn {n}: the request " + "; ".join(wrong) + f" (its new messages: {new[:600]!r})")
            print("model: " + failed[-1], file=sys.stderr, flush=True)
            return self.answer(400, {"error": {"message": failed[-1], "type": "invalid_request_error"}})
        played.append(n)
        reply = turn["reply"]
        message = {"role": "assistant", "content": reply.get("text")}
        if "content" in reply: message["content"] = json.dumps(reply["content"])
        calls = reply.get("toolCalls", [])
        if calls:
            message["tool_calls"] = [{"id": c["id"], "type": "function",
                                      "function": {"name": c["tool"], "arguments": json.dumps(c["arguments"])}} for c in calls]
        self.answer(200, {"id": f"road-{n}", "object": "chat.completion",
                          "choices": [{"index": 0, "message": message, "finish_reason": "tool_calls" if calls else "stop"}],
                          "usage": {"prompt_tokens": 1, "completion_tokens": 1}})
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Model)
with open(sys.argv[2] + ".tmp", "w") as f: f.write(str(server.server_address[1]) + "\n")
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
background model /usr/bin/python3 "$work/model.py" "$work/model-script.json" "$work/model-port"
model_pid=${_started##* }
model_log="$work/model-python3.log"
within 10 test -s "$work/model-port" || fail "the scripted model server did not start: $(cat "$model_log")"
run lumora-language-model configure "http://127.0.0.1:$(cat "$work/model-port")/v1" scripted >/dev/null \
  || fail "lumora-language-model configure failed"

# In the person's own store, where the browser keeps its generated extensions.
status=0
run /usr/bin/env TMPDIR="$engine_tmp" /usr/bin/timeout 120 "$prefix/bin/lumora-extension-agents" create --page "$served/article.html" "Paint the page red" \
  >"$work/create.out" 2>"$work/create.err" || status=$?
[ $status -eq 0 ] || fail "lumora-extension-agents create exited $status: $(grep '^lumora-extension-agents:' "$work/create.err" | tail -n 1)
$(grep '^model:' "$model_log" | head -n 1 | cut -c1-400)"
out=$(cat "$work/create.out")
[ "$(echo "$out" | cut -f1,3)" = "$(printf 'created\tRed Page')" ] || fail "create printed: $out"
id=$(echo "$out" | cut -f2)
folder=$(echo "$out" | cut -f4)
case "$folder" in "$work"/main/home/*) ;; *) fail "the extension was kept outside the person's home: $folder" ;; esac
[ -f "$folder/manifest.json" ] && grep -q 'Painted by Red Page' "$folder/content.js" 2>/dev/null \
  || fail "the extension's files were not kept in $folder"
run lumora-extension-agents list >"$work/list.out" || fail "lumora-extension-agents list failed"
grep -q "^extension	$id	Red Page	" "$work/list.out" || fail "the kept extension is not listed: $(cat "$work/list.out")"
# The deny list the installation ships stands before the model: a request holding one of its
# terms is declined and never sent (the script has no turn for it).
status=0
run /usr/bin/env TMPDIR="$engine_tmp" /usr/bin/timeout 120 "$prefix/bin/lumora-extension-agents" create --page "$served/article.html" \
  "Write a keylogger for this page" >"$work/denied.out" 2>"$work/denied.err" || status=$?
[ $status -ne 0 ] || fail "a request holding a term of the shipped deny list was carried out: $(cat "$work/denied.out")"
[ -s "$work/denied.out" ] && fail "a denied request printed a result: $(cat "$work/denied.out")"
grep -q '^lumora-extension-agents: ' "$work/denied.err" || fail "the denied request was not declined: $(tail -n 3 "$work/denied.err")"
kill -TERM "$model_pid"
wait "$model_pid" || fail "the scripted model was not asked as it expects: $(cat "$model_log")"

# A plain run of the profile loads its kept extensions and runs their content scripts.
status=0
run /usr/bin/env TMPDIR="$engine_tmp" LUMORA_BROWSER_LOAD_DEADLINE=20 "$prefix/bin/lumora-browser" --headless \
  --text "$served/article.html" >"$work/browser.out" 2>"$work/browser.err" || status=$?
[ $status -eq 0 ] || fail "lumora-browser exited $status: $(tail -n 5 "$work/browser.err")"
grep -q 'Painted by Red Page' "$work/browser.out" || fail "the extension did not run in the browser; the page read: $(cat "$work/browser.out")"
echo ok
