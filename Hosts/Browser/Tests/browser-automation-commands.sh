#!/bin/sh
# Page-automation commands on a loaded page, headless: the page's text with options that stay in
# force for the next extraction, a click that changes the page reported as what changed, and the
# error replies of an unknown command and of a script without a frame, which end the run with 1.
set -u
browser="$1"
profile="$2"
rm -rf "$profile"
mkdir -p "$profile/home"
export HOME="$profile/home" XDG_CONFIG_HOME="$profile/home/.config" XDG_CACHE_HOME="$profile/home/.cache" XDG_DATA_HOME="$profile/home/.local/share"
trap 'rm -rf "$profile"' EXIT
# The replies are JSON: printed as they are (this shell's echo would turn their "\n" into lines).
say() { printf '%s\n' "$1"; }
page=$(printf '%s' '<title>Command page</title><p id=p>Before the click</p><button onclick="document.getElementById(&quot;p&quot;).textContent=&quot;After the click&quot;">Change it</button>' | base64 -w0)
out=$("$browser" --profile "$profile" --headless \
    --automation-command get_page_content '{"format":"plainText","region":"page"}' \
    --automation-command get_page_content '{}' \
    "data:text/html;base64,$page")
status=$?
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] || { echo "browser failed: $status: $out"; exit 1; }
[ "$(say "$out" | wc -l)" -eq 2 ] || { echo "not one reply a line: $out"; exit 1; }
say "$out" | head -1 | grep -q '"format":"plainText"' || { echo "the format is not echoed: $out"; exit 1; }
say "$out" | head -1 | grep -q 'Before the click' || { echo "no page text: $out"; exit 1; }
say "$out" | tail -1 | grep -q '"format":"plainText"' || { echo "the options did not stay in force: $out"; exit 1; }
say "$out" | grep -q '"title":"Command page"' || { echo "no title: $out"; exit 1; }
# The button's node, as the text tree names it, clicked through page_interactions.
tree=$("$browser" --profile "$profile" --headless --automation-command get_page_content '{}' "data:text/html;base64,$page") || { echo "no text tree: $tree"; exit 1; }
node=$(say "$tree" | python3 -c 'import json,re,sys; c=json.load(sys.stdin)["content"]; print(next(re.match(r"\[(\d+)\]", l).group(1) for l in c.splitlines() if "Change it" in l))') || { echo "no node for the button: $tree"; exit 1; }
out=$("$browser" --profile "$profile" --headless \
    --automation-command get_page_content '{}' \
    --automation-command page_interactions "{\"interactions\":[{\"type\":\"click\",\"node\":\"uid=$node\"}]}" \
    "data:text/html;base64,$page") || { echo "the click failed: $out"; exit 1; }
say "$out" | tail -1 | grep -q '"successful":1' || { echo "the click did not succeed: $out"; exit 1; }
say "$out" | tail -1 | grep -q 'After the click' || { echo "the change is not reported: $out"; exit 1; }
out=$("$browser" --profile "$profile" --headless \
    --automation-command no_such_command '{}' \
    --automation-command evaluate_javascript '{"expression":"1"}' \
    "data:text/html;base64,$page")
status=$?
[ "$status" -eq 1 ] || { echo "error replies gave exit status $status: $out"; exit 1; }
say "$out" | head -1 | grep -q '^{"error":"Unknown command: no_such_command"}$' || { echo "no unknown-command reply: $out"; exit 1; }
say "$out" | tail -1 | grep -q "requires 'frameId'" || { echo "no frame reply: $out"; exit 1; }
