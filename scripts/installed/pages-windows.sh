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
