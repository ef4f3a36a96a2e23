# Sourced by the window scripts. `window_test_home DIR` exits 77 (skipped) unless xdotool, xwd
# and tesseract are installed, then starts DIR afresh with a private home in it.
window_test_home() {
  for tool in xdotool xwd tesseract; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
  done
  rm -rf "$1"
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_CACHE_HOME="$1/home/.cache" XDG_DATA_HOME="$1/home/.local/share"
  mkdir -p "$HOME"
}
# `window_picture WINDOW FILE.ppm` writes the X window's picture
# (its xwd dump, 32 bits a pixel) as a PPM at twice the size, which tesseract reads reliably.
window_picture() {
  xwd -silent -id "$1" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
h = struct.unpack(">25I", data[:100])
size, width, height, order, bpp, line, ncolors = h[0], h[4], h[5], h[7], h[11], h[12], h[19]
if bpp != 32: sys.exit(1)
pixels = data[size + 12 * ncolors:]
masks = h[14:17]
shift = {0xFF0000: 2, 0xFF00: 1, 0xFF: 0} if order == 0 else {0xFF0000: 1, 0xFF00: 2, 0xFF: 3}
out = bytearray()
for y in range(height):
    row = pixels[y * line:y * line + 4 * width]
    rgb = bytearray(6 * width)
    for c, mask in enumerate(masks):
        channel = row[shift[mask]::4]
        rgb[c::6] = channel
        rgb[c + 3::6] = channel
    out += rgb + rgb
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (2 * width, 2 * height) + bytes(out))
' "$2"
}
