#!/bin/sh
# Drives lumora-extension-agents in a fresh home: icons as real PNG files, the visual check over a
# recorded transcript (and over HTTP against the replay server on loopback, as the configured
# model), and a store search that says plainly that this desktop has no store.
set -eu
cli="$1"
home="$2"
# With the replay server and lumora-language-model, the visual check runs over HTTP too.
replay="${3:-}"
language_model="${4:-}"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
fail() { echo "FAIL: $*" >&2; exit 1; }
is_png() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = "211PNG" ]; }

"$cli" icon star.fill red 32 "$home/red.png" || fail "no icon drawn"
is_png "$home/red.png" || fail "the icon is not a PNG"
"$cli" icon star.fill blue 32 "$home/blue.png"
cmp -s "$home/red.png" "$home/blue.png" && fail "the colour made no difference"
"$cli" icon no.such.symbol red 32 "$home/default.png" 2>/dev/null || fail "an unknown symbol should give the default icon"
is_png "$home/default.png" || fail "the default icon is not a PNG"
"$cli" icon star mauve 32 "$home/x.png" 2>/dev/null && fail "an unknown colour was taken"
"$cli" icon star red 0 "$home/x.png" 2>/dev/null && fail "an empty size was taken"

cat > "$home/feedback.json" <<'JSON'
{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"promptContains": "**Domain**: news.test\n\n# User's Request\n\nPaint it red", "structured": true},
   "reply": {"content": {"summary": "The star turned red.", "passed": true, "reason": "appliedOnLoad"}}}]}
JSON
out=$("$cli" visual-feedback --script "$home/feedback.json" "Paint it red" news.test "$home/blue.png" "$home/red.png" "$home/red.png")
[ "$out" = "$(printf 'passed\tappliedOnLoad\tThe star turned red.')" ] || fail "unexpected verdict: $out"
# The model's verdict as it gave it, never its opposite; its words on one line, escaped.
verdict() {
  printf '{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [{"reply": %s}]}' "$1" > "$home/verdict.json"
  "$cli" visual-feedback --script "$home/verdict.json" "Paint it red" news.test "$home/blue.png" "$home/red.png" "$home/red.png"
}
out=$(verdict '{"content": {"summary": "x", "passed": false}}') || fail "a verdict without a reason failed"
[ "$out" = "$(printf 'not passed\t-\tx')" ] || fail "a verdict without a reason was turned round: $out"
verdict '{"content": {"summary": "x", "passed": false, "reason": "madeUp"}}' > "$home/out" 2>/dev/null \
  && fail "an answer outside the schema was printed as a verdict: $(cat "$home/out")"
out=$(verdict '{"content": {"summary": "red\u001b[2J\npassed\tappliedOnLoad\tforged", "passed": false, "reason": "noVisibleChange"}}')
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "the summary forged a second line: $out"
[ "$out" = "$(printf 'not passed\tnoVisibleChange\tred\\x1B[2J\\npassed\\tappliedOnLoad\\tforged')" ] || fail "the summary was not escaped: $out"
verdict '{"error": {"code": "rateLimited", "description": "slow down", "retryAfterSeconds": 30}}' > "$home/out" 2> "$home/err" \
  && fail "a rate limit was printed as a verdict: $(cat "$home/out")"
[ -s "$home/out" ] && fail "a rate limit printed a verdict: $(cat "$home/out")"
grep -q 'the visual check failed: the model service is rate limited until ' "$home/err" || fail "the rate limit was not reported: $(cat "$home/err")"

echo nonsense > "$home/not.png"
"$cli" visual-feedback --script "$home/feedback.json" "Paint it red" news.test "$home/not.png" "$home/red.png" "$home/red.png" 2>/dev/null \
  && fail "a file that is no image was sent"

cat > "$home/terms.json" <<'JSON'
{"format": "lumora.language-model.script", "version": 1, "model": "scripted", "turns": [
  {"expect": {"prompt": "Hide the ads"}, "reply": {"text": "ad blocker"}}]}
JSON
"$cli" search-store --script "$home/terms.json" "Hide the ads" 2>"$home/search.err" && fail "a store search succeeded without a store"
grep -q "the store search failed" "$home/search.err" || fail "the failure was not reported"
# Over HTTP: the model's verdict as it gave it; a rate limit and a failing server are failures
# saying which, never verdicts.
if [ -n "$replay" ]; then
  cat > "$home/http.json" <<'JSON'
  {"format": "lumora.language-model.script", "version": 1, "model": "m", "turns": [
    {"expect": {"promptContains": "Paint it red", "structured": true},
     "reply": {"content": {"summary": "red\u001b]0;title\u0007\npassed\tappliedOnLoad", "passed": false}}},
    {"reply": {"error": {"code": "rateLimited", "description": "slow down", "retryAfterSeconds": 30}}},
    {"reply": {"error": {"code": "serverError", "description": "down"}}}]}
JSON
  "$replay" "$home/http.json" "$home/model-port" 2> "$home/replay-err" &
  replay_pid=$!
  trap 'kill $replay_pid 2>/dev/null || true' EXIT
  i=0
  while [ ! -s "$home/model-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$home/model-port" ] || fail "the replay server did not start: $(cat "$home/replay-err")"
  "$language_model" configure "http://127.0.0.1:$(cat "$home/model-port")/v1" m --timeout 20 > /dev/null

  check() { timeout 60 "$cli" visual-feedback "Paint it red" news.test "$home/blue.png" "$home/red.png" "$home/red.png"; }
  out=$(check) || fail "the verdict was not printed"
  [ "$out" = "$(printf 'not passed\t-\tred\\x1B]0;title\\x07\\npassed\\tappliedOnLoad')" ] || fail "unexpected verdict line: $out"
  check > "$home/out" 2> "$home/err" && fail "a rate limit was printed as a verdict: $(cat "$home/out")"
  [ -s "$home/out" ] && fail "a rate limit printed something: $(cat "$home/out")"
  grep -q 'the visual check failed: the model service is rate limited until ' "$home/err" || fail "no rate limit told: $(cat "$home/err")"
  check > "$home/out" 2> "$home/err" && fail "a failing server gave a verdict: $(cat "$home/out")"
  grep -q 'the model server answered HTTP 500' "$home/err" || fail "the failure did not say which: $(cat "$home/err")"
  kill $replay_pid 2>/dev/null
  wait $replay_pid 2>/dev/null

  # The configured deny list stands both ways: a denied request is not sent, a denied answer not printed.
  printf 'secret\n' > "$home/deny"
  cat > "$home/denied.json" <<'JSON'
  {"format": "lumora.language-model.script", "version": 1, "model": "m", "turns": [
    {"expect": {"promptContains": "Paint it red", "structured": true},
     "reply": {"content": {"summary": "A secret star glows.", "passed": true, "reason": "appliedOnLoad"}}}]}
JSON
  rm -f "$home/model-port"
  "$replay" "$home/denied.json" "$home/model-port" 2> "$home/replay-err" &
  replay_pid=$!
  i=0
  while [ ! -s "$home/model-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$home/model-port" ] || fail "the replay server did not start: $(cat "$home/replay-err")"
  "$language_model" configure "http://127.0.0.1:$(cat "$home/model-port")/v1" m --timeout 20 --deny-list "$home/deny" > /dev/null
  timeout 60 "$cli" visual-feedback "Show the secret" news.test "$home/blue.png" "$home/red.png" "$home/red.png" > "$home/out" 2> "$home/err" \
    && fail "a denied request was judged: $(cat "$home/out")"
  [ -s "$home/out" ] && fail "a denied request printed: $(cat "$home/out")"
  check > "$home/out" 2> "$home/err" && fail "a denied answer was printed as a verdict: $(cat "$home/out")"
  grep -q secret "$home/out" && fail "a denied answer was printed: $(cat "$home/out")"
  kill -TERM $replay_pid
  wait $replay_pid || fail "the denied request reached the model server: $(cat "$home/replay-err")"
fi
echo ok
