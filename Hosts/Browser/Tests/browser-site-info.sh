#!/bin/sh
# `--site-info` on pages of a server on 127.0.0.1 whose icon cannot be had: the favicon line
# says why (refused as too large, the server did not answer within the deadline, no icon named)
# as soon as that is known, and the exit status says whether everything was answered; a page
# with a small icon has it stored in the profile. Each case has a profile of its own, so
# nothing stored by one answers another.
set -u
browser="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkfifo "$work/port"
python3 -c '
import http.server, struct, sys, time, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
# A picture of 4097 x 4097 pixels in a small file, beyond what the image downloader takes.
rows = zlib.compress((b"\x00" + b"\x00" * 4097 * 3) * 4097, 9)
huge = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4097, 4097, 8, 2, 0, 0, 0)) + chunk(b"IDAT", rows) + chunk(b"IEND", b"")
small = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress((b"\x00" + b"\xc8\x1e\x96" * 16) * 16)) + chunk(b"IEND", b"")
def page(icon):
    link = "<link rel=\"icon\" href=\"%s\">" % icon if icon else ""
    return ("<html><head><title>Icons</title>%s</head><body>Icons</body></html>" % link).encode()
pages = {"/huge.html": page("/huge.png"), "/hanging.html": page("/hanging.png"), "/plain.html": page(None), "/small.html": page("/small.png")}
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def answer(self, status, kind, body):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path in pages: return self.answer(200, "text/html", pages[self.path])
        if self.path == "/huge.png": return self.answer(200, "image/png", huge)
        if self.path == "/small.png": return self.answer(200, "image/png", small)
        if self.path == "/hanging.png":
            time.sleep(600)
            return
        self.answer(404, "text/plain", b"not here")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1], "w") as f: f.write(str(server.server_address[1]) + "\n")
server.serve_forever()' "$work/port" >/dev/null &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; rm -rf "$work"' EXIT
read -r port < "$work/port"
base="http://127.0.0.1:$port"
failures=0
# page | exit status | the favicon line | the link line's start | seconds the run may take |
# the browser's deadline (the hanging icon's is what the run says; the others only bound a run
# that ends long before it, on a loaded machine too)
# The hanging icon is also the link's only picture: the link is read within the same deadline,
# without it, and the run ends soon after (it took six times the deadline when the link's
# picture and the finished page's icon each waited on their own).
while IFS='|' read -r page expected_status expected link limit deadline; do
  [ -n "$page" ] || continue
  profile="$work/${page%.html}"
  out=$(LUMORA_BROWSER_SITE_INFO_DEADLINE=$deadline timeout "$limit" "$browser" --profile "$profile" --headless --site-info "$base/$page" 2>"$profile.err")
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 124 ] && echo "$page: the run took more than $limit seconds"
  echo "$out" | grep -q "^Link: $link" || { echo "$page: no \"Link: $link\" in: $out"; failures=$((failures + 1)); }
  [ "$status" -eq "$expected_status" ] || { echo "$page: exit status $status, not $expected_status: $out $(grep lumora-browser "$profile.err")"; failures=$((failures + 1)); }
  echo "$out" | grep -qxF "$expected" || { echo "$page: no \"$expected\" in: $out"; failures=$((failures + 1)); }
  echo "$out" | grep -q '^Link: ' || { echo "$page: no link line after the favicon's: $out"; failures=$((failures + 1)); }
done <<CASES
huge.html|0|Favicon: none (the icon was refused as too large)|title "Icons"|90|30
hanging.html|1|Favicon: none (the server did not answer within 4 seconds)|title "Icons", summary "", image none|20|4
plain.html|0|Favicon: none (the page names no icon)|title "Icons"|90|30
small.html|0|Favicon: $base/small.png 16x16 pixels, stored in $work/small/Favicons.db|title "Icons"|90|30
CASES
# The small icon is in the profile's file, not only in memory.
python3 -c 'import sqlite3, sys; sys.exit(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM page_url WHERE url = ?", (sys.argv[2],)).fetchone()[0] != 1)' \
  "$work/small/Favicons.db" "$base/small.html" || { echo "small.html: its icon is not in $work/small/Favicons.db"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
