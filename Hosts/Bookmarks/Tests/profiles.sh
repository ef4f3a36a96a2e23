# Shared by the tests that run `lumora-bookmarks` as browser profiles against a `nimbrad`: each
# profile is its own XDG home under "$homes", and the server runs until the test ends. Sourced
# first, with the test's arguments: the tool, nimbrad and an empty working directory to make.
set -eu
tool=$1
nimbrad=$2
work=$3
rm -rf "$work"
mkdir -p "$work"

# Each profile's runtime folder, where its sockets are, lies in a short temporary folder: a
# socket's path holds at most 107 bytes, which a build tree deep in a home would pass.
runs=$(mktemp -d "${TMPDIR:-/tmp}/lumora-profiles.XXXXXX")

pid=
stop_server() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    pid=
}
trap 'stop_server; rm -rf "$runs"' EXIT
trap 'exit 1' INT TERM

# Starts `nimbrad serve` on storage $1 with its files in directory $2, on port $3 when given
# (a server started again where the profiles know it); sets pid and port.
start_server() {
    rm -f "$2/ready"
    mkfifo "$2/ready"
    "$nimbrad" serve --storage "$1" --port "${3:-0}" >"$2/ready" 2>>"$2/nimbrad.log" &
    pid=$!
    # The first line names the port; reading the pipe waits for it without polling.
    read -r line <"$2/ready"
    port=$(echo "$line" | sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p')
    [ -n "$port" ] || { echo "nimbrad did not start: $line"; exit 1; }
}

# Runs the tool as profile $1 with the rest of the arguments.
profile() {
    name=$1
    shift
    XDG_DATA_HOME="$homes/$name/data" XDG_CONFIG_HOME="$homes/$name/config" XDG_CACHE_HOME="$homes/$name/cache" \
        XDG_RUNTIME_DIR="$runs/$name" LUMORA_IPC_DIR="$runs/$name/lumora" "$tool" "$@"
}

# Points profile $1 at the running server as a device of "alice" on storage $2.
join_server() {
    mkdir -p "$homes/$1/config/lumora" "$runs/$1"
    chmod 700 "$runs/$1"
    echo "{\"server\": \"http://127.0.0.1:$port\", \"account\": \"alice\"}" >"$homes/$1/config/lumora/SyncService.json"
    # Signed in with the account service as alice: the bookmark sync syncs that account.
    mkdir -p "$homes/$1/data/lumora/vendor-accounts"
    echo '{"altDSID": "alice-0001", "primaryEmail": "alice@example.com"}' >"$homes/$1/data/lumora/vendor-accounts/primary-account.json"
    # The device token goes to the profile's secure item store, never to a file.
    "$nimbrad" add-device --storage "$2" --account alice --device "$1" | profile "$1" set-device-token
}

# Starts the first sync of profile one, its log going to the pipe "$homes/log"; sets child.
start_first_sync() {
    mkfifo "$homes/log"
    (
        export XDG_DATA_HOME="$homes/one/data" XDG_CONFIG_HOME="$homes/one/config" XDG_CACHE_HOME="$homes/one/cache" \
            XDG_RUNTIME_DIR="$runs/one" LUMORA_IPC_DIR="$runs/one/lumora"
        exec "$tool" sync
    ) >/dev/null 2>"$homes/log" &
    child=$!
}

# The first sync of profile one, killed at the $2-th log line that contains $1.
first_sync_killed_at() {
    start_first_sync
    seen=0
    while IFS= read -r line; do
        case $line in
            *"$1"*)
                seen=$((seen + 1))
                if [ "$seen" -eq "$2" ]; then
                    kill -KILL "$child"
                    break
                fi
                ;;
        esac
    done <"$homes/log"
    wait "$child" 2>/dev/null || true
    rm -f "$homes/log"
    [ "$seen" -eq "$2" ] || { echo "the first sync ended before \"$1\" #$2"; exit 1; }
}

# Profiles one and two on a new server, each with a bookmark of its own; the first sync of one
# is killed as it claims the migration, and the first sync of two is refused: sets refusal to
# its message, which says another device is migrating.
abandon_a_claim_and_be_refused() {
    storage="sqlite:$work/records.db"
    homes=$work
    start_server "$storage" "$work"
    for name in one two; do join_server "$name" "$storage"; done
    profile one add-bookmark "" "From one" https://one.example/
    profile two add-bookmark "" "From two" https://two.example/
    first_sync_killed_at "Migration coordinator transitioning from state 0 to state 1" 1
    if profile two sync >"$work/refused.out" 2>"$work/refused.err"; then
        echo "profile two synced while profile one's claim was fresh"
        exit 1
    fi
    [ ! -s "$work/refused.out" ] || { echo "a refused sync printed a result:"; cat "$work/refused.out"; exit 1; }
    refusal=$(grep "lumora-bookmarks: could not migrate the bookmarks: another device is migrating the bookmarks" "$work/refused.err" || true)
}

# After profile two took the claim over: one, two and one sync again and end as one tree that
# holds both profiles' bookmarks.
both_converge() {
    for name in one two one; do
        profile "$name" sync >/dev/null 2>>"$work/$name.log" || { echo "$name could not sync"; tail -5 "$work/$name.log"; exit 1; }
    done
    profile one list >"$work/one.txt"
    profile two list >"$work/two.txt"
    diff "$work/one.txt" "$work/two.txt" || { echo "the profiles differ"; exit 1; }
    grep -q "From one" "$work/one.txt" && grep -q "From two" "$work/one.txt" || { echo "a bookmark is missing:"; cat "$work/one.txt"; exit 1; }
}
