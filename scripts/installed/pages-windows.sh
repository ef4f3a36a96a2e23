# Sourced by the roads that serve a page or open a window, after common.sh. Gives
#   serve_folder DIR: serves DIR over HTTP on 127.0.0.1 (an ephemeral port) until the road
#     exits, and sets $served to its address ("http://127.0.0.1:PORT");
#   start_x_server: starts a private X server (Xvfb) on a free display until the road exits,
#     and sets $display to its name (":N");
#   read_window WINDOW FILE.ppm: saves the X window's picture as a PPM at twice its size (which
#     OCR reads reliably) and sets $text to what OCR reads in it, on one line.
#   $engine_tmp: a temporary folder in the road's own, for the programs that run the web engine
#     (pass TMPDIR=$engine_tmp): what the engine leaves behind goes with the road's folder;
#   need_tools TOOL...: fails unless each tool is installed (a road never skips for one);
#   within SECONDS COMMAND...: runs COMMAND every half second until it succeeds; false after
#     SECONDS.
#   open_password_manager: starts the installed password manager on $display and waits for its
#     window: sets $app_pid, $window and $log (what the app writes);
#   unlock_password_manager: types the login password of the road's user (the file
#     $LUMORA_ROAD_LOGIN_PASSWORD_FILE) into the lock screen, presses Return, and moves through
#     the first-run sheet with its default buttons until it is gone.
engine_tmp="$work/tmp"
mkdir -p "$engine_tmp"

need_tools() {
  for _tool in "$@"; do
    [ -x "/usr/bin/$_tool" ] || fail "$_tool is not installed (scripts/packages.txt lists its package)"
  done
}

within() {
  _tries=$(( $1 * 2 ))
  shift
  until "$@"; do
    _tries=$((_tries - 1))
    [ $_tries -gt 0 ] || return 1
    sleep 0.5
  done
}

serve_folder() {
  background site /usr/bin/python3 -c '
import functools, http.server, os, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".tmp", "w") as f: f.write(str(server.server_address[1]) + "\n")
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()' "$1" "$work/site-port"
  within 10 test -s "$work/site-port" || fail "the page server did not start: $(cat "$work/site-python3.log")"
  served="http://127.0.0.1:$(cat "$work/site-port")"
}

start_x_server() {
  # Xvfb writes the display number it chose to descriptor 3.
  /usr/bin/Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  _started="$_started $!"
  within 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(cat "$work/display")"
}

read_window() {
  /usr/bin/xwd -display "$display" -silent -id "$1" | /usr/bin/python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
size, width, height, order, bpp, line, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32: sys.exit("the window is not 32 bits a pixel")
pixels = data[size + 12 * ncolors:]
shift = {0xFF0000: 2, 0xFF00: 1, 0xFF: 0} if order == 0 else {0xFF0000: 1, 0xFF00: 2, 0xFF: 3}
out = bytearray()
for y in range(height):
    row = pixels[y * line:y * line + 4 * width]
    rgb = bytearray(6 * width)
    for c, mask in enumerate(h[14:17]):
        channel = row[shift[mask]::4]
        rgb[c::6] = channel
        rgb[c + 3::6] = channel
    out += rgb + rgb
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (2 * width, 2 * height) + bytes(out))
' "$2" || return 1
  text=$(OMP_THREAD_LIMIT=1 /usr/bin/tesseract "$2" - --psm 11 2>/dev/null | tr -s '[:space:]' ' ')
}

open_password_manager() {
  background main /usr/bin/env TMPDIR="$engine_tmp" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prefix/bin/lumora-password-manager"
  app_pid=${_started##* }
  log="$work/main-env.log"
  within 60 _find_app_window || fail "the password manager opened no window: $(tail -n 20 "$log")"
}
_app_alive() { kill -0 "$app_pid" 2>/dev/null || fail "the password manager ended: $(tail -n 20 "$log")"; }
_find_app_window() {
  _app_alive
  window=$(/usr/bin/xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -n 1)
  [ -n "$window" ]
}

unlock_password_manager() {
  [ -n "${LUMORA_ROAD_LOGIN_PASSWORD_FILE:-}" ] && [ -r "$LUMORA_ROAD_LOGIN_PASSWORD_FILE" ] \
    || fail "LUMORA_ROAD_LOGIN_PASSWORD_FILE names no readable file with the login password of $(id -un)"
  /usr/bin/xdotool windowfocus --sync "$window" 2>/dev/null || /usr/bin/xdotool windowfocus "$window"
  tr -d '\n' <"$LUMORA_ROAD_LOGIN_PASSWORD_FILE" | /usr/bin/xdotool type --delay 20 --file -
  /usr/bin/xdotool key Return
  # Unlocked the first time, the app shows its first-run sheet, a window of its own over the
  # main one: welcome, then the steps that apply here, each moved on from with its default
  # button (Return), until the sheet is gone.
  within 30 _first_run_sheet || fail "the window did not unlock: no first-run sheet (app: $(tail -n 5 "$log"))"
  within 20 _welcomes || fail "the first-run sheet does not welcome; OCR read: $text"
  _steps=0
  while _first_run_sheet; do
    _steps=$((_steps + 1))
    [ $_steps -le 8 ] || fail "the first-run sheet does not end; OCR read: $(read_window "$sheet" "$work/sheet.ppm"; echo "$text")"
    /usr/bin/xdotool windowfocus --sync "$sheet" 2>/dev/null || /usr/bin/xdotool windowfocus "$sheet"
    /usr/bin/xdotool key --window "$sheet" Return
    sleep 1
  done
}
_first_run_sheet() { _app_alive; sheet=$(/usr/bin/xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | tail -n 1); [ -n "$sheet" ]; }
_welcomes() { read_window "$sheet" "$work/welcome.ppm" && echo "$text" | grep -qw Welcome; }
