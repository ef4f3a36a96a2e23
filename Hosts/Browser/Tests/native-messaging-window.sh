#!/bin/sh
# A web extension that an installed app contains talks to that app, as a person sees it: the
# extension's popup page sends a native message when it opens, the app's application extension
# answers the request the browser makes of it, and the popup shows the answer. The app
# extension also writes down the request's item, which holds the message and nothing that names
# another app. Words are read by OCR and clicked where they are read.
# Run under an X server (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
#
#   native-messaging-window.sh BROWSER WORKDIR
set -u
browser="$1" work="$2"
. "$(dirname "$0")/window-test.sh"
window_test_home "$work"
# The engine's sockets want a short temporary folder.
export TMPDIR="$(mktemp -d /tmp/lumora-native.XXXXXX)"
mkdir -p "$work/site"
printf '%s' '<title>Tea Kettles</title><h1>Tea kettles</h1>' > "$work/site/kettles.html"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$work/site" "$work/port"
log="$work/browser.log"
browser_pid=
fail() { echo "FAIL: $1"; cat "$log"; [ -f "$work/answered.json" ] && cat "$work/answered.json"; exit 1; }
trap 'kill $serve_folder_pid $browser_pid 2>/dev/null; rm -rf "$TMPDIR"' EXIT

# The app, installed for this user: its manifest lists its application extension of the web
# extension point, whose program answers requests and whose folder holds the web extension.
apps="$XDG_DATA_HOME/lumora/applications"
mkdir -p "$apps/kettle-web"
cat > "$apps/kettle-notes.json" <<JSON
{"bundleIdentifier": "com.example.KettleNotes", "teamIdentifier": "KT1", "localizedName": "Kettle Notes",
 "extensions": [{"bundleIdentifier": "com.example.KettleNotes.Web", "extensionPoint": "com.zantic.Lumora.web-extension",
                 "executable": "$apps/answer.py", "attributes": {"WebExtensionResources": "kettle-web"}}]}
JSON
# The application extension: one request on descriptor 3 (a length packet, then the JSON text in
# packets), answered with one item whose "message" is the reply.
cat > "$apps/answer.py" <<PY
#!/usr/bin/python3
import json, socket, struct
connection = socket.socket(fileno=3)
def receive():
    length = struct.unpack("=I", connection.recv(4))[0]
    text = b""
    while len(text) < length:
        text += connection.recv(65536)
    return json.loads(text)
def send(value):
    text = json.dumps(value).encode()
    connection.send(struct.pack("=I", len(text)))
    for at in range(0, len(text), 65536):
        connection.send(text[at:at + 65536])
items = receive()["inputItems"]
open("$work/answered.json", "w").write(json.dumps(items))
asked = items[0]["userInfo"]["message"]["ask"]
send({"extensionRequest": "completed", "items": [{"userInfo": {"message": {"answer": "Kettle Notes says " + asked}}}]})
PY
chmod +x "$apps/answer.py"
cat > "$apps/kettle-web/manifest.json" <<'JSON'
{"manifest_version": 3, "name": "Kettle Helper", "version": "1.0", "permissions": ["nativeMessaging"],
 "action": {"default_title": "Kettle Helper", "default_popup": "popup.html"}}
JSON
printf '%s' '<!doctype html><title>Kettle Helper Popup</title><body style="font: 24px sans-serif"><p id="reply">Waiting for the app</p><script src="popup.js"></script></body>' > "$apps/kettle-web/popup.html"
# The host name is the containing app's own; the message names what it asks.
cat > "$apps/kettle-web/popup.js" <<'JS'
chrome.runtime.sendNativeMessage('com.example.kettlenotes', {ask: 'boiling water'}, (reply) => {
  const shown = document.getElementById('reply');
  shown.textContent = chrome.runtime.lastError ? 'Failed: ' + chrome.runtime.lastError.message : reply.answer;
});
JS
# The person turned the extension on in this profile.
mkdir -p "$work/profile/Extensions"
python3 -c '
import plistlib, sys
plistlib.dump({"com.example.KettleNotes.Web (KT1)": {"Enabled": True}}, open(sys.argv[1], "wb"))' "$work/profile/Extensions/Extensions.plist"

"$browser" --profile "$work/profile" --window "$served/kettles.html" > "$log" 2>&1 &
browser_pid=$!

within 120 window_said 'extension "Kettle Helper" is on' || fail "the app's extension did not load"
# The engine may start the relay for the extension: the app's host is registered.
within 60 test -f "$work/profile/WebsiteData/NativeMessagingHosts/com.example.kettlenotes.json" || fail "no native messaging host for the app"
window_take '^Extensions$'
within 60 window_reads "Kettle Helper" || fail "the extensions window does not show the item; OCR read: $text"
window_open_popup "Kettle Helper" "Kettle Helper"
within 60 window_reads "Kettle Notes says boiling water" || fail "the popup does not show the app's answer; OCR read: $text"
cp "$work/read.ppm" "${LUMORA_NATIVE_MESSAGING_SCREENSHOT:-$work/native-messaging.ppm}"
# The request's one item: the message, and a profile only as the profile's own identifier.
python3 - "$work/answered.json" <<'PY' || fail "the app extension's request was not one item with the message"
import json, sys
items = json.load(open(sys.argv[1]))
assert len(items) == 1, items
info = items[0]["userInfo"]
assert info["message"] == {"ask": "boiling water"}, info
assert set(info) <= {"message", "profile"}, info
PY
window_close_until_gone "$popup" "popup's window"
within 20 window_find "^Tea Kettles - Chromium$" || fail "no page window"
window_close_until_gone "$window" "page's window"
window_browser_ends "the page's window closed"
echo "PASS"
