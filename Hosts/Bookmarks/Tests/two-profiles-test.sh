#!/bin/sh
# Two browser profiles (each its own XDG home) and one nimbrad on loopback: bookmarks added,
# moved, renamed and deleted on both sides, including a folder moved into the other's folder
# while the other moves it the opposite way, end as one tree in both profiles.
set -eu
tool=$1
nimbrad=$2
work=$3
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

profile() {
    name=$1
    shift
    XDG_DATA_HOME="$work/$name/data" XDG_CONFIG_HOME="$work/$name/config" XDG_CACHE_HOME="$work/$name/cache" \
        XDG_RUNTIME_DIR="$work/$name/run" "$tool" "$@"
}

for name in one two; do
    mkdir -p "$work/$name/config/lumora" "$work/$name/run"
    chmod 700 "$work/$name/run"
    echo "{\"server\": \"http://127.0.0.1:$port\", \"account\": \"alice\"}" > "$work/$name/config/lumora/SyncService.json"
    # The device token goes to the profile's secure item store, never to a file.
    "$nimbrad" add-device --storage "$storage" --account alice --device "$name" | profile "$name" set-device-token
done

profile one add-folder "" Work
profile one add-folder "" Home
profile one add-bookmark Work Wiki https://wiki.example/
profile one add-bookmark Bar News https://news.example/
profile one sync
profile two sync
profile two sync

# Both sides edit before either syncs again.
profile one move Home Work
profile two move Work Home
profile one rename Wiki "Team wiki"
profile two add-bookmark Home Recipes https://recipes.example/
profile two delete News
profile one sync
profile two sync
profile one sync

profile one list > "$work/one.txt"
profile two list > "$work/two.txt"
cat "$work/one.txt"
diff "$work/one.txt" "$work/two.txt"
grep -q "Team wiki" "$work/one.txt"
grep -q "Recipes" "$work/one.txt"
if grep -q "News" "$work/one.txt"; then echo "News should be gone"; exit 1; fi
echo "profiles converged"
