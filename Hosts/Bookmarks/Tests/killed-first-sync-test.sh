#!/bin/sh
# A profile's first sync (its migration into the bookmarks zone) killed with SIGKILL at each of
# its steps, found by its log lines: the claim, each record batch, the end of the run. After
# each kill both profiles sync again, the killed one first, and end with the same tree holding
# every bookmark; the other profile, which has none of its own, sends nothing back of what it
# fetched. Then the record server is killed instead, as a record batch of the first sync goes
# out, and started again on the same storage: the profiles converge the same way. The record
# server keeps its records in SQLite, and in PostgreSQL when the test run's cluster is up
# (NIMBRA_TEST_POSTGRES_DIR).
. "$(dirname "$0")/profiles.sh"
# The profiles and the record server's databases lie beside the runtime folders, among the
# scratch files (TMPDIR): each sync flushes its commits, and a memory file system makes that
# wait go where the test runs have one; the failure messages carry what their logs say.
data="$runs/data"

# The first sync of profile one goes on while nimbrad is killed with SIGKILL at the $2-th log
# line of the sync that contains $1 (a request in flight or its open transaction dies with it),
# and started again on the same storage and port once the sync has met the dead server and
# waits to retry; the sync may end either way.
server_killed_at() {
    start_first_sync
    seen=0
    restarted=no
    # Read to the end (kept for a failure's report): the sync goes on after the kill.
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$homes/first.log"
        case $line in
            *"$1"*)
                seen=$((seen + 1))
                if [ "$seen" -eq "$2" ]; then
                    kill -KILL "$pid"
                    wait "$pid" 2>/dev/null || true
                fi
                ;;
            *"Retrying a cloud operation"*)
                if [ "$seen" -ge "$2" ] && [ "$restarted" = no ]; then
                    start_server "$storage" "$homes" "$port"
                    restarted=yes
                fi
                ;;
        esac
    done <"$homes/log"
    wait "$child" 2>/dev/null || true
    rm -f "$homes/log"
    [ "$seen" -ge "$2" ] || { echo "the first sync ended before \"$1\" #$2"; exit 1; }
    [ "$restarted" = yes ] || { echo "the first sync never met the killed server"; tail -5 "$homes/first.log"; exit 1; }
}

# Kills $4 ("sync" or "server") during the first sync of profile one on storage $1 at the $3-th
# log line that contains $2.
scenario() {
    storage=$1
    pattern=$2
    nth=$3
    victim=$4
    homes="$data/run"
    rm -rf "$homes" "$runs/one" "$runs/two"
    mkdir -p "$homes"
    start_server "$storage" "$homes"
    cp -R "$data/template/one" "$data/template/two" "$homes/"
    for name in one two; do join_server "$name" "$storage"; done

    if [ "$victim" = server ]; then server_killed_at "$pattern" "$nth"; else first_sync_killed_at "$pattern" "$nth"; fi
    for name in one two one two; do
        profile "$name" sync >/dev/null 2>>"$homes/$name.log" || { echo "$name could not sync after the kill of the $victim at \"$pattern\" #$nth"; tail -5 "$homes/$name.log"; exit 1; }
    done
    if grep -q "Saving record batch" "$homes/two.log"; then
        echo "profile two sent records back after the kill of the $victim at \"$pattern\" #$nth"
        exit 1
    fi
    profile one list >"$homes/one.txt"
    profile two list >"$homes/two.txt"
    diff "$homes/one.txt" "$homes/two.txt" || { echo "the profiles differ after the kill of the $victim at \"$pattern\" #$nth"; exit 1; }
    count=$(grep -c "example/" "$homes/one.txt")
    [ "$count" -eq 210 ] || { echo "$count bookmarks instead of 210 after the kill of the $victim at \"$pattern\" #$nth"; exit 1; }
    stop_server
    echo "$victim killed at \"$pattern\" #$nth: converged"
}

# The profiles before their first sync, copied for each kill: more than two batches of 100
# records on profile one, nothing on profile two.
homes="$data/template"
for name in one two; do
    mkdir -p "$homes/$name/config/lumora" "$runs/$name"
    chmod 700 "$runs/$name"
done
# The 210 edits that make the fixture skip the sanitizer's leak check at exit, a third of each
# short run's time (the edits' leaks are checked by the other tests of the tool).
fixture_asan_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
ASAN_OPTIONS=$fixture_asan_options profile one add-folder "" Work
# Most of an edit's time is its sanitized process starting, so the edits run two per processor
# at a time (each takes the database's write lock in turn); the tree they make is the same but
# for the order of its bookmarks, which the scenarios do not read.
jobs=$((2 * $(nproc 2>/dev/null || echo 1)))
pids=
i=0
while [ $i -lt 210 ]; do
    if [ $((i % 5)) -eq 0 ]; then parent=Work; else parent=""; fi
    ASAN_OPTIONS=$fixture_asan_options profile one add-bookmark "$parent" "one $i" "https://one.example/$i" &
    pids="$pids $!"
    i=$((i + 1))
    if [ $((i % jobs)) -eq 0 ] || [ $i -eq 210 ]; then
        for p in $pids; do wait "$p" || { echo "a bookmark of the fixture could not be added"; exit 1; }; done
        pids=
    fi
done

storages="sqlite"
if [ -n "${NIMBRA_TEST_POSTGRES_DIR:-}" ] && [ -f "$NIMBRA_TEST_POSTGRES_DIR/ready" ]; then storages="sqlite postgresql"; fi
n=0
for engine in $storages; do
    # The sync killed at each step; then nimbrad killed as the second record batch goes out.
    for step in "sync:Migration coordinator transitioning from state 0 to state 1:1" "sync:Saving record batch with:1" \
        "sync:Saving record batch with:2" "sync:Saving record batch with:3" "sync:Migration succeeded:1" "server:Saving record batch with:2"; do
        victim=${step%%:*}
        step=${step#*:}
        n=$((n + 1))
        if [ "$engine" = sqlite ]; then
            storage="sqlite:$data/records-$n.db"
        else
            # A database of its own in the test run's cluster for each kill.
            base="host=$NIMBRA_TEST_POSTGRES_DIR user=nimbra"
            psql=/usr/lib/postgresql/15/bin/psql
            "$psql" "$base dbname=postgres" -qc "DROP DATABASE IF EXISTS killed_first_sync_$n" -c "CREATE DATABASE killed_first_sync_$n" >/dev/null 2>&1
            storage="postgresql:$base dbname=killed_first_sync_$n"
        fi
        scenario "$storage" "${step%:*}" "${step##*:}" "$victim"
    done
done
