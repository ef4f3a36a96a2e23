#!/bin/sh
# A page served on loopback with a web app manifest and icons is added as a web app
# (`--add-web-app`): its bundle (Info.plist with the manifest, its URL and the icon kind; the
# chosen icon) and its desktop entry are checked, then the web app is started from the entry's
# Exec line and its window (read by OCR) shows the page on its own, without the browser's
# toolbar; the site's changed manifest is written into the bundle as the page loads. Run under
# an X server (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
set -u
browser="$1"
profile="$2"
site="$3"
. "$(dirname "$0")/window-test.sh"
window_test_home "$profile"
browser_pid=
fail() { echo "$1"; cat "$profile/add.log" "$profile/web-app.log" 2>/dev/null; exit 1; }
cp -r "$site" "$profile/site"
# The icons: solid squares of the sizes the page and its manifest declare.
python3 - "$profile/site" <<'PY'
import struct, sys, zlib
def png(path, size, rgb):
    row = b"\0" + bytes(rgb) * size
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))
folder = sys.argv[1]
png(folder + "/icon-192.png", 192, (200, 60, 40))
png(folder + "/icon-512.png", 512, (26, 107, 138))
png(folder + "/favicon.png", 32, (90, 90, 90))
png(folder + "/mask.png", 700, (0, 0, 0))
PY
. "$(dirname "$0")/serve-folder.sh"
serve_folder "$profile/site" "$profile/port"

# Adding the page.
"$browser" --headless --add-web-app "$served/index.html" > "$profile/add.log" 2>&1 || fail "the page was not added"
line=$(grep '^Web app: added ' "$profile/add.log") || fail "no web app was added"
bundle=$(printf '%s' "$line" | sed -n 's/^Web app: added "Tideline" as \(.*\), started by .*$/\1/p')
entry=$(printf '%s' "$line" | sed -n 's/^.*, started by \(.*\)$/\1/p')
[ -n "$bundle" ] && [ -n "$entry" ] || fail "not the web app's name, bundle and entry: $line"
case "$bundle" in "$XDG_DATA_HOME/lumora/Applications/"*) ;; *) fail "the bundle is not in the Applications folder: $bundle" ;; esac
case "$entry" in "$XDG_DATA_HOME/applications/"*.desktop) ;; *) fail "the desktop entry is not where the desktop looks: $entry" ;; esac
python3 - "$bundle" "$entry" "$browser" "$served" <<'PY' || fail "the bundle or the desktop entry is not the web app's"
import os, plistlib, shlex, struct, sys
bundle, entry, browser, served = sys.argv[1:]
with open(bundle + "/Contents/Info.plist", "rb") as f:
    info = plistlib.load(f)
identifier = info["CFBundleIdentifier"]
assert os.path.basename(bundle) == identifier, (bundle, identifier)
assert os.path.basename(entry) == identifier + ".desktop", entry
assert info["CFBundleName"] == "Tideline", info
manifest = info["Manifest"]
assert manifest["name"] == "Tideline Notes" and manifest["short_name"] == "Tideline", manifest
assert manifest["start_url"] == served + "/index.html", manifest
assert manifest["display"] == "standalone" and len(manifest["icons"]) == 2, manifest
assert info["WevManifestURL"] == served + "/manifest.json", info
# The manifest's own icons beat the page's 32-pixel favicon; the mask icon is never taken.
assert info["WevManifestIconKind"] == "Manifest", info
assert info["ApplicationCategoryType"] == "Office", info
assert "WevManifestIsSynthesized" not in info, info
icon = bundle + "/Contents/Resources/AppIcon.png"
with open(icon, "rb") as f:
    head = f.read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (512, 512), head
keys = {}
for line in open(entry, encoding="utf-8").read().splitlines()[1:]:
    key, _, value = line.partition("=")
    assert key not in keys, line
    keys[key] = value
assert open(entry).readline() == "[Desktop Entry]\n"
assert keys["Type"] == "Application" and keys["Name"] == "Tideline", keys
assert keys["Icon"] == icon and keys["Categories"] == "Office;", keys
assert shlex.split(keys["Exec"].replace("\\\\", "\\")) == [os.path.realpath(browser), "--web-app", bundle], keys["Exec"]
PY

# The site changes its manifest before the web app's first start.
python3 - "$profile/site/manifest.json" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
manifest["description"] = "Harbour tide tables"
json.dump(manifest, open(sys.argv[1], "w"))
PY
# And its large icon.
python3 - "$profile/site" <<'PY'
import struct, sys, zlib
row = b"\0" + bytes((240, 180, 20)) * 512
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1] + "/icon-512.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 512, 512, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * 512)) + chunk(b"IEND", b""))
PY
# The web app, started as the desktop starts it: the entry's Exec line.
python3 -c '
import os, shlex, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        arguments = shlex.split(line[5:].rstrip("\n").replace("\\\\", "\\"))
        os.execv(arguments[0], arguments)
sys.exit(1)' "$entry" > "$profile/web-app.log" 2>&1 &
browser_pid=$!
trap 'kill $serve_folder_pid 2>/dev/null; [ -n "$browser_pid" ] && kill -INT $browser_pid 2>/dev/null' EXIT
within 120 grep -q '^Web app: the stored manifest ' "$profile/web-app.log" || fail "the web app did not look at its site's manifest"
grep -q '^Web app: the stored manifest was updated$' "$profile/web-app.log" || fail "the changed manifest was not kept"
python3 - "$bundle" <<'PY' || fail "the bundle does not hold the site's new manifest and icon"
import plistlib, struct, sys, zlib
info = plistlib.load(open(sys.argv[1] + "/Contents/Info.plist", "rb"))
assert info["Manifest"]["description"] == "Harbour tide tables", info
assert info["CFBundleName"] == "Tideline" and info["WevManifestIconKind"] == "Manifest", info
# The bundle's icon is the site's new one: the first pixel of its first row (whatever the row's
# filter, the first pixel is stored as it is).
data = open(sys.argv[1] + "/Contents/Resources/AppIcon.png", "rb").read()
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
chunks, at = b"", 8
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT": chunks += data[at + 8:at + 8 + length]
    at += 12 + length
first = zlib.decompress(chunks)[1:4]
assert (width, height, depth) == (512, 512, 8) and colour in (2, 6) and tuple(first) == (240, 180, 20), (width, height, colour, tuple(first))
PY
identifier=$(basename "$bundle")
[ -d "$XDG_DATA_HOME/lumora/Containers/$identifier/Library/Pageloom/WebsiteData" ] || fail "the web app keeps no data of its own"
[ -f "$XDG_DATA_HOME/lumora/Containers/$identifier/Library/Settings/History.db" ] || fail "the web app keeps no history of its own"
# It runs as a program of its own: services that watch the browser (the tab group sync) do not
# see the browser running.
[ -e "$XDG_RUNTIME_DIR/lumora/instances/$identifier/$browser_pid" ] || fail "the web app does not run under its own identifier"
[ ! -e "$XDG_RUNTIME_DIR/lumora/instances/com.zantic.Lumora/$browser_pid" ] || fail "the web app runs as the browser"
# Its window: the page alone, no address of the page shown in a toolbar.
within 60 window_find "Tideline" || fail "no window of the web app"
shown=""
tries=0
while [ "$tries" -lt 10 ]; do
  sleep 1
  window_picture root "$profile/screen.ppm" || fail "no picture of the screen"
  shown=$(tesseract "$profile/screen.ppm" - 2>/dev/null)
  case "$shown" in *"tide tables"*) break ;; esac
  tries=$((tries + 1))
done
case "$shown" in *"tide tables"*) ;; *) fail "the web app's window does not show its page: $shown" ;; esac
# The top 100 pixels of its window hold no tab strip and no address field (read alone: OCR misses small
# words beside the page's large heading).
window_picture "$window" "$profile/window.ppm" || fail "no picture of the web app's window"
python3 - "$profile/window.ppm" "$profile/top.ppm" <<'PY'
import sys
parts = open(sys.argv[1], "rb").read().split(b"\n", 3)
width, height = map(int, parts[1].split())
band = min(height, 200)
open(sys.argv[2], "wb").write(b"P6\n%d %d\n255\n" % (width, band) + parts[3][:width * 3 * band])
PY
window_contrast "$profile/top.ppm"
top=$(tesseract "$profile/top.ppm" - 2>/dev/null | tr 'A-Z' 'a-z')
case "$top" in *127.0.0*|*index.html*|*"new tab"*|*install*) fail "the web app's window shows the browser's tabs or toolbar: $top" ;; esac
kill -INT "$browser_pid"
wait "$browser_pid"
browser_pid=
echo "the web app was added, started from its desktop entry and showed its page"
