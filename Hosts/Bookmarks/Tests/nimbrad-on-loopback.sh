# Sourced by the tests beside it: a fresh work folder $work and a nimbrad ($nimbrad) serving
# the SQLite storage $storage on a loopback port ($port), stopped when the test exits.
rm -rf "$work"
mkdir -p "$work"
storage="sqlite:$work/records.db"

pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT INT TERM

mkfifo "$work/ready"
"$nimbrad" serve --storage "$storage" --port 0 > "$work/ready" 2>"$work/nimbrad.log" &
pid=$!
# The first line names the port; reading the pipe waits for it without polling.
read -r line < "$work/ready"
port=$(echo "$line" | sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p')
[ -n "$port" ] || { echo "nimbrad did not start: $line"; exit 1; }
