#!/bin/sh
# The reading list widget in the widget host, as a person sees it: an empty reading list shows
# "No Items" in the three sizes; two items added with lumora-bookmarks appear (the first in the
# small size, both in the medium and large); a third added while the host runs appears only in
# the large size, which holds five, and the second item's saved thumbnail beside it in the medium
# and large sizes; a tapped item opens that item, the tapped header the list.
# Read from the window by OCR. Run under an X server
# (under-xvfb.sh); skipped without xdotool, xwd or tesseract.
set -u
host="$1"
bookmarks="$2"
profile="$3"
. "$(dirname "$0")/../../Browser/Tests/window-test.sh"
window_test_home "$profile"
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan-suppressions.txt"
# The database exists, with an empty reading list.
"$bookmarks" list > /dev/null || { echo "the bookmark database was not made"; exit 1; }

"$host" > "$profile/host.log" 2>&1 &
host_pid=$!
trap 'kill $host_pid 2>/dev/null' EXIT

# `until_seconds N CHECK...`: runs CHECK every half second until it succeeds (0) or N seconds
# have passed, or the host has ended (1).
until_seconds() {
  deadline=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    if ! kill -0 "$host_pid" 2>/dev/null; then echo "the widget host ended early:"; cat "$profile/host.log"; return 1; fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
widget_window() {
  window=$(xdotool search --onlyvisible --name '^Widgets$' 2>/dev/null | head -n 1)
  test -n "$window"
}
until_seconds 60 widget_window || { echo "no widget window"; cat "$profile/host.log"; exit 1; }
xdotool windowmove "$window" 0 0 windowraise "$window"

shot="${LUMORA_WIDGET_SCREENSHOT:-$profile/widgets.ppm}"
# The words OCR reads, each on a line after the size it stands in (small, medium, large: the
# host lays the three out from the left, 24 points apart, 170, 364 and 364 wide).
read_sizes() {
  window_picture "$window" "$shot" || return 1
  # Each size is read apart (its own part of the picture): read whole, a line of one size and
  # a line of its neighbour at the same height run together into one line of nonsense.
  : > "$profile/placed"
  for part in "small 0 206" "medium 206 594" "large 594 100000"; do
    set -- $part
    python3 - "$shot" "$profile/part.ppm" "$2" "$3" <<'PY' || return 1
import sys
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
width, height = map(int, size.split())
left, right = 2 * int(sys.argv[3]), min(width, 2 * int(sys.argv[4]))
rows = b"".join(pixels[3 * (width * y + left):3 * (width * y + right)] for y in range(height))
# Faint text (a tertiary label, light grey on a light page) is darkened for OCR: white stays
# white and black black, the greys between grow darker.
rows = rows.translate(bytes(int(255 * (i / 255) ** 2.5) for i in range(256)))
open(sys.argv[2], "wb").write(b"P6\n%d %d\n255\n" % (right - left, height) + rows)
PY
    tesseract "$profile/part.ppm" - tsv 2>/dev/null | python3 -c '
import csv, re, sys
size, left = sys.argv[1], int(sys.argv[2])
for row in csv.DictReader(sys.stdin, delimiter="\t", quoting=csv.QUOTE_NONE):
    word = re.sub(r"[^0-9a-z]", "", (row.get("text") or "").lower())
    if not word:
        continue
    x = left + (int(row["left"]) + int(row["width"]) // 2) // 2
    print(size, word, x, (int(row["top"]) + int(row["height"]) // 2) // 2)
' "$1" "$2" >> "$profile/placed"
  done
  cut -d" " -f1,2 "$profile/placed" > "$profile/words"
}
# `reads SIZE WORD`: the word was read in that size.
reads() { grep -qx "$1 $2" "$profile/words"; }
shows() {
  read_sizes || return 1
  for want in "$@"; do
    case "$want" in
      !*) want="${want#!}"; reads $want && return 1 ;;
      *) reads $want || return 1 ;;
    esac
  done
  return 0
}

until_seconds 30 shows "small items" "medium items" "large items" "large reading" ||
  { echo "the empty reading list did not show No Items in the three sizes:"; cat "$profile/words"; exit 1; }

"$bookmarks" add-bookmark "Reading List" "Tide tables" "https://tides.example/today" || { echo "the item was not added"; exit 1; }
"$bookmarks" add-bookmark "Reading List" "Bread baking" "https://www.bakery.example/altitude" || { echo "the item was not added"; exit 1; }
until_seconds 30 shows "small tide" "medium tide" "large tide" "medium bread" "large bread" "!small bread" "medium bakeryexample" ||
  { echo "the two items did not show as each size holds them:"; cat "$profile/words"; exit 1; }

# The first two items' saved thumbnails: one colour each, 64 by 64 pixels, in the items' folders
# of the reading list archives; they show from the next load on, in the sizes that show the
# items, and the small size draws the first one over the whole widget under its gradient.
python3 - "$XDG_DATA_HOME/lumora" <<'PY' || { echo "the thumbnail was not written"; exit 1; }
import glob, os, sqlite3, struct, sys, zlib
base = sys.argv[1]
database = (glob.glob(os.path.join(base, "Bookmarks.db")) + glob.glob(os.path.join(base, "*", "Bookmarks.db")))[0]
uuids = [row[0] for row in sqlite3.connect(database).execute("SELECT uuid FROM items WHERE parent = 3 ORDER BY position")]
chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
for uuid, colour in ((uuids[0], (32, 160, 208)), (uuids[1], (208, 32, 144))):
    folder = os.path.join(base, "ReadingListArchives", uuid)
    os.makedirs(folder, exist_ok=True)
    rows = b"".join(b"\0" + bytes(colour) * 64 for _ in range(64))
    with open(os.path.join(folder, "thumbnail.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
"$bookmarks" add-bookmark "Reading List" "Moss gardens" "https://moss.example/" || { echo "the item was not added"; exit 1; }
until_seconds 30 shows "large moss" "!medium moss" "!small moss" "large tide" ||
  { echo "the third item did not show in the large size alone:"; cat "$profile/words"; exit 1; }
# `thumbnail_in SIZES`: the thumbnail's colour is seen in those sizes and no other.
thumbnail_in() {
  python3 - "$shot" "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
_, size, _, pixels = data.split(b"\n", 3)
width, height = map(int, size.split())
seen = set()
for y in range(0, height, 4):
    row = pixels[3 * width * y:3 * width * (y + 1)]
    for x in range(0, width, 4):
        if row[3 * x:3 * x + 3] == bytes((208, 32, 144)):
            seen.add("small" if x // 2 < 206 else "medium" if x // 2 < 594 else "large")
sys.exit(0 if seen == set(sys.argv[2:]) else 1)
PY
}
# `small_under_gradient`: the small size shows the first thumbnail's colour near its top edge
# and darker near its bottom, where the gradient is densest (the widget's own corners: 24, 43
# and 194, 213 in the window).
small_under_gradient() {
  python3 - "$shot" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
_, size, _, pixels = data.split(b"\n", 3)
width = int(size.split()[0])
pixel = lambda x, y: pixels[3 * (width * 2 * y + 2 * x):3 * (width * 2 * y + 2 * x) + 3]
top, bottom = pixel(185, 48), pixel(185, 208)
near = all(abs(a - b) <= 24 for a, b in zip(top, (32, 160, 208)))
darker = all(b <= 0.6 * a + 16 for a, b in zip(top, bottom))
sys.exit(0 if near and darker else 1)
PY
}
thumbnail_shown() { window_picture "$window" "$shot" && thumbnail_in medium large && small_under_gradient; }
until_seconds 10 thumbnail_shown ||
  { echo "the thumbnails did not show: the second in the medium and large sizes alone, the first over the small one"; exit 1; }

# A tap on an item opens that item, and only it; a tap on the header opens the list.
# `tap SIZE WORD`: clicks where the word was read.
tap() {
  read_sizes || return 1
  place=$(grep -m1 "^$1 $2 " "$profile/placed" | cut -d" " -f3,4)
  [ -n "$place" ] || { echo "$2 was not read in the $1 size"; return 1; }
  xdotool mousemove --window "$window" $place click 1
}
opened() { [ "$(grep -c '^open ' "$profile/host.log")" -eq "$1" ]; }
tap medium bread || exit 1
until_seconds 10 opened 1 || { echo "tapping an item did not open one address:"; grep '^open' "$profile/host.log"; exit 1; }
grep -q '^open lumora-browser://reading-list/[0-9A-F-]\{36\}$' "$profile/host.log" || { echo "the item's address was not opened:"; grep '^open' "$profile/host.log"; exit 1; }
tap medium reading || exit 1
until_seconds 10 opened 2 || { echo "tapping the header did not open one address:"; grep '^open' "$profile/host.log"; exit 1; }
[ "$(grep '^open ' "$profile/host.log" | tail -n 1)" = "open lumora-browser://reading-list" ] ||
  { echo "the header did not open the reading list:"; grep '^open' "$profile/host.log"; exit 1; }
echo "the widget showed the reading list in its three sizes and the item added while it ran, and opened what was tapped"
