# Sourced by the browser's shell tests: `serve_folder DIR PORTFILE` serves DIR over HTTP on
# 127.0.0.1 (an ephemeral port, written through the named pipe PORTFILE) until the test's shell
# exits, and sets $served to the server's address ("http://127.0.0.1:<port>").
serve_folder() {
  mkfifo "$2"
  python3 -c '
import http.server, sys, functools
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *a: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as f: f.write(str(server.server_address[1]) + "\n")
server.serve_forever()' "$1" "$2" &
  serve_folder_pid=$!
  trap 'kill $serve_folder_pid 2>/dev/null' EXIT
  read -r serve_folder_port < "$2"
  served="http://127.0.0.1:$serve_folder_port"
}
