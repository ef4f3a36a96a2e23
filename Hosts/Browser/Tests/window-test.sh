# Sourced by the window scripts. `window_test_home DIR` exits 77 (skipped) unless xdotool, xwd
# and tesseract are installed, then starts DIR afresh with a private home in it.
window_test_home() {
  for tool in xdotool xwd tesseract; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
  # The runtime folder (the programs' sockets, the sandbox broker's, the agents' services) is
  # the test's own: tests of one user run side by side and would otherwise meet in the user's
  # shared one. It is short, under /tmp, for the sockets' path limit; the run before's goes.
  [ -f "$1/runtime-folder" ] && rm -rf "$(cat "$1/runtime-folder")"
  rm -rf "$1"
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_CACHE_HOME="$1/home/.cache" XDG_DATA_HOME="$1/home/.local/share"
  mkdir -p "$HOME"
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/lumora-window-test.XXXXXX) || exit 1
  export XDG_RUNTIME_DIR
  echo "$XDG_RUNTIME_DIR" > "$1/runtime-folder"
}
# `within TRIES COMMAND...` waits, at most TRIES tries half a second apart, until COMMAND
# succeeds; the script's `fail` ends it at once when the browser $browser_pid has ended.
within() {
  tries="$1"
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" && return 0
    kill -0 "$browser_pid" 2>/dev/null || fail "the browser ended early:"
    tries=$((tries - 1))
    sleep 0.5
  done
  return 1
}
# `window_find TITLE`: the shown window whose title matches the pattern TITLE, in $window.
window_find() { window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1); [ -n "$window" ]; }
# `window_browser_ends WHAT` waits, at most 30 s, for the browser $browser_pid to end by itself
# (once its last window was closed) and fails unless it ended with status 0.
window_browser_ends() {
  i=0
  while kill -0 "$browser_pid" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 60 ] || fail "the browser still runs after its last window was closed ($1)"
    sleep 0.5
  done
  wait "$browser_pid" || fail "the browser ended with status $? ($1)"
  browser_pid=
}
# `window_picture WINDOW FILE.ppm` writes the X window's picture (the whole screen's for
# WINDOW "root"; its xwd dump, 24 or 32 bits a pixel) as a PPM at twice the size, which tesseract
# reads reliably.
window_picture() {
  if [ "$1" = root ]; then xwd -silent -root; else xwd -silent -id "$1"; fi | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
size, width, height, order, bpp, line, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp not in (24, 32): sys.exit(1)
step = bpp // 8
pixels = data[size + 12 * ncolors:]
masks = h[14:17]
shift = {0xFF0000: 2, 0xFF00: 1, 0xFF: 0} if order == 0 else {0xFF0000: step - 3, 0xFF00: step - 2, 0xFF: step - 1}
out = bytearray()
for y in range(height):
    row = pixels[y * line:y * line + step * width]
    rgb = bytearray(6 * width)
    for c, mask in enumerate(masks):
        channel = row[shift[mask]::step]
        rgb[c::6] = channel
        rgb[c + 3::6] = channel
    out += rgb + rgb
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (2 * width, 2 * height) + bytes(out))
' "$2"
}
# `window_contrast PICTURE.ppm` makes each colour of the picture black below 200 and white from
# there, so that light grey words (a field's placeholder) read as well as dark ones.
window_contrast() {
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
head = data.split(b"\n", 3)
table = bytes(0 if v < 200 else 255 for v in range(256))
open(sys.argv[1], "wb").write(b"\n".join(head[:3]) + b"\n" + head[3].translate(table))' "$1"
}
# `window_words_at PICTURE.ppm WORDS [last]` prints "X Y", the centre in the window's own pixels
# (the picture being twice its size, as window_picture writes it) of WORDS where OCR reads them
# on one line, in order, ignoring case and punctuation: the first place from the top, or the last
# with `last`. Fails when the words are nowhere. Light text on a dark fill is not read. With
# WINDOW_WORDS_SPARSE=1 the picture is read as scattered words (a row of buttons under a filled
# block the page reading skips), each on a line of its own.
window_words_at() {
  WINDOW_WORDS_SPARSE="${WINDOW_WORDS_SPARSE:-}" python3 - "$1" "$2" "${3:-first}" <<'PY'
import csv, io, os, re, subprocess, sys
picture, wanted, which = sys.argv[1], sys.argv[2], sys.argv[3]
norm = lambda w: re.sub(r"[^0-9a-z]", "", w.lower())
wanted = [norm(w) for w in wanted.split() if norm(w)]
sparse = ["--psm", "11"] if os.environ.get("WINDOW_WORDS_SPARSE") else []
out = subprocess.run(["tesseract", picture, "-", *sparse, "tsv"], capture_output=True, text=True).stdout
lines = {}
for row in csv.DictReader(io.StringIO(out), delimiter="\t", quoting=csv.QUOTE_NONE):
    text = norm(row.get("text") or "")
    if text:
        key = (row["block_num"], row["par_num"], row["line_num"])
        lines.setdefault(key, []).append((text, int(row["left"]), int(row["top"]), int(row["width"]), int(row["height"])))
found = []
for words in lines.values():
    for i in range(len(words) - len(wanted) + 1):
        if [w[0] for w in words[i:i + len(wanted)]] == wanted:
            run = words[i:i + len(wanted)]
            left, top = min(w[1] for w in run), min(w[2] for w in run)
            right, bottom = max(w[1] + w[3] for w in run), max(w[2] + w[4] for w in run)
            found.append(((top + bottom) // 4, (left + right) // 4))
if not found:
    sys.exit(1)
y, x = max(found) if which == "last" else min(found)
print(x, y)
PY
}
# `window_close WINDOW` asks the X window to close as a window manager's close button does (the
# WM_DELETE_WINDOW message of its protocols; this X server has no manager to send it).
window_close() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(ClientMessage)]
display = x.XOpenDisplay(None)
if not display: sys.exit(1)
message = ClientMessage(type=33, window=int(sys.argv[1], 0), message_type=x.XInternAtom(display, b"WM_PROTOCOLS", 0), format=32)
message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
if not x.XSendEvent(display, message.window, 0, 0, ctypes.byref(message)): sys.exit(1)
x.XFlush(display)
PY
}
# `window_close_until_gone WINDOW WHAT` asks the X window WINDOW to close, as its close button
# does, until it is no longer shown: at most 40 s, asking again every 5 s; fails naming WHAT. On a
# machine loaded far past its processors the engine now and then leaves a window's first close
# request unanswered (a second one closes it), and a person would click again.
window_close_until_gone() {
  asked=0
  while window_shown "$1"; do
    if [ $((asked % 10)) -eq 0 ]; then
      [ $asked -lt 80 ] || fail "the $2 did not close"
      window_close "$1" || fail "the $2 could not be asked to close"
    fi
    asked=$((asked + 1))
    sleep 0.5
  done
}
window_shown() { xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }
# The extension window scripts' own words: `window_said TEXT` when the browser's log $log holds
# TEXT; `window_take TITLE` brings the window whose title matches TITLE to the screen's corner, in
# $window; `window_reads WORDS` when OCR reads WORDS (ignoring case) in $window, its text in $text
# and its picture in $work/read.ppm.
window_said() { grep -qF "$1" "$log"; }
window_take() {
  within 60 window_find "$1" || fail "no window $1"
  xdotool windowmove "$window" 0 0 windowraise "$window"
}
window_reads() {
  window_picture "$window" "$work/read.ppm" || return 1
  text=$(tesseract "$work/read.ppm" - 2>/dev/null | tr -s '[:space:]' ' ')
  echo "$text" | grep -qi "$1"
}
# `window_open_popup WORDS NAME` presses the toolbar item where OCR read WORDS in
# $work/read.ppm (the extensions window $window), waits for the popup of the extension NAME and
# brings its window up, in $window and $popup.
window_open_popup() {
  place=$(window_words_at "$work/read.ppm" "$1") || fail "the item's title is nowhere"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $place click 1
  within 60 window_said "the popup of \"$2\" is shown" || fail "the press opened no popup"
  window_take "$2 Popup"
  popup="$window"
}
