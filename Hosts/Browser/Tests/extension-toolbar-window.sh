#!/bin/sh
# An unpacked extension's toolbar item in the browser's extensions window, as a person sees and
# presses it: the item shows the extension's icon (a blue square), the title and badge its
# background sets for the page (the badge on the extension's green), and pressing it opens the
# extension's popup page in a window of the engine's own, which the person then closes. Closing
# the page's window ends the browser. Words are read by OCR and clicked where they are read.
# Run under an X server (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
#
#   extension-toolbar-window.sh BROWSER WORKDIR
set -u
browser="$1" work="$2"
. "$(dirname "$0")/window-test.sh"
window_test_home "$work"
# The engine's sockets want a short temporary folder.
export TMPDIR="$(mktemp -d /tmp/lumora-toolbar.XXXXXX)"
mkdir -p "$work/site" "$work/badger"
printf '%s' '<title>Tea Kettles</title><h1>Tea kettles</h1>' > "$work/site/kettles.html"
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$work/site" "$work/port"
log="$work/browser.log"
browser_pid=
fail() { echo "FAIL: $1"; cat "$log"; exit 1; }
trap 'kill $serve_folder_pid $browser_pid 2>/dev/null; rm -rf "$TMPDIR"' EXIT

# The extension: a 16-pixel blue icon, a badge and its colour, a title for the tabs it sees
# load, and a popup page.
python3 - "$work/badger/icon16.png" <<'PY'
import struct, sys, zlib
side = 16
rows = b"".join(b"\0" + bytes([0, 0, 255, 255]) * side for _ in range(side))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
cat > "$work/badger/manifest.json" <<'JSON'
{"manifest_version": 3, "name": "Badger", "version": "1.0",
 "action": {"default_title": "Badger", "default_popup": "popup.html", "default_icon": {"16": "icon16.png"}},
 "background": {"service_worker": "background.js"}}
JSON
cat > "$work/badger/background.js" <<'JS'
chrome.action.setBadgeText({text: '42'});
chrome.action.setBadgeBackgroundColor({color: [0, 128, 0, 255]});
chrome.tabs.onUpdated.addListener((tabId, info) => { if (info.status === 'complete') chrome.action.setTitle({tabId, title: 'Counted Kettles'}); });
JS
printf '%s' '<!doctype html><title>Badger Popup</title><body style="font: 24px sans-serif"><p>Popup of Badger</p></body>' > "$work/badger/popup.html"

"$browser" --profile "$work/profile" --window --extension "$work/badger" "$served/kettles.html" > "$log" 2>&1 &
browser_pid=$!
# How many pixels of the picture have the colour R G B.
pixels_of() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head = data.split(b"\n", 3)
pixels = head[3]
want = bytes(int(v) for v in sys.argv[2:5])
print(sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == want))
PY
}
# `badge_picture PICTURE.ppm R G B OUT.ppm`: the part of the picture the fill of colour R G B
# covers, its colours inverted (light text on the fill reads dark on light) and four times
# larger, for OCR; fails when no pixel has the colour.
badge_picture() {
  python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head = data.split(b"\n", 3)
width, height = map(int, head[1].split())
pixels = head[3]
want = bytes(int(v) for v in sys.argv[2:5])
places = [(i // 3 % width, i // 3 // width) for i in range(0, len(pixels), 3) if pixels[i:i + 3] == want]
if not places: sys.exit(1)
left, right = min(x for x, _ in places), max(x for x, _ in places)
top, bottom = min(y for _, y in places), max(y for _, y in places)
scale, out = 4, bytearray()
for y in range(top, bottom + 1):
    row = bytearray()
    for x in range(left, right + 1):
        i = (y * width + x) * 3
        row += bytes(255 - v for v in pixels[i:i + 3]) * scale
    out += bytes(row) * scale
w, h = (right - left + 1) * scale, (bottom - top + 1) * scale
open(sys.argv[5], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(out))
PY
}

within 120 window_said 'extension "Badger" is on' || fail "the extension did not load"
window_take '^Extensions$'
# The title the background set for the page's tab replaces the manifest's.
within 60 window_reads "Counted Kettles" || fail "the item does not show the title the extension set; OCR read: $text"
cp "$work/read.ppm" "${LUMORA_EXTENSIONS_TOOLBAR_SCREENSHOT:-$work/extensions-toolbar.ppm}"
# The icon (the picture is twice the window's size: a 16-point icon is 32 by 32 there) and the
# badge's fill, in the extension's own colours.
[ "$(pixels_of "$work/read.ppm" 0 0 255)" -ge 900 ] || fail "the item does not show the extension's blue icon"
[ "$(pixels_of "$work/read.ppm" 0 128 0)" -ge 200 ] || fail "the badge is not on the extension's green"
badge_picture "$work/read.ppm" 0 128 0 "$work/badge.ppm" || fail "no badge"
badge=$(tesseract "$work/badge.ppm" - --psm 7 2>/dev/null | tr -d '[:space:]')
[ "$badge" = 42 ] || fail "the badge does not read 42; OCR read: $badge"

# Pressing the item opens the popup page in a window of the engine's own.
window_open_popup "Counted Kettles" "Badger"
within 40 window_reads "Popup of Badger" || fail "the popup window does not show the popup page; OCR read: $text"
cp "$work/read.ppm" "${LUMORA_EXTENSION_POPUP_SCREENSHOT:-$work/extension-popup.ppm}"
# The person closes it; the page's window stays, and closing that ends the browser.
window_close_until_gone "$popup" "popup's window"
kill -0 "$browser_pid" 2>/dev/null || fail "closing the popup ended the browser"
within 20 window_find "^Tea Kettles - Chromium$" || fail "no page window"
window_close_until_gone "$window" "page's window"
window_browser_ends "the page's window closed"
echo "PASS"
