# Sourced by the browser's shell tests: `silent_server PORTFILE [ASKED]` listens on 127.0.0.1 (an
# ephemeral port, written through the named pipe PORTFILE) until the test's shell exits, takes
# every connection and never answers; it creates the file ASKED at the first one. Sets $silent_port
# and $silent_server_pid.
silent_server() {
  mkfifo "$1"
  python3 -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
with open(sys.argv[1], "w") as f: f.write(str(server.getsockname()[1]) + "\n")
held = []
while True:
    held.append(server.accept())
    if len(sys.argv) > 2: open(sys.argv[2], "a").close()
' "$@" &
  silent_server_pid=$!
  read -r silent_port < "$1"
}
