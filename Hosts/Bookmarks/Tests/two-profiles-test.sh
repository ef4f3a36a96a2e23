#!/bin/sh
# Two browser profiles (each its own XDG home) and one nimbrad on loopback: bookmarks added,
# moved, renamed and deleted on both sides, including a folder moved into the other's folder
# while the other moves it the opposite way, end as one tree in both profiles. No sync service
# runs: the edits start none and say nothing about it. After the account's identities change on
# the running server, both profiles take them on and sync again.
. "$(dirname "$0")/profiles.sh"
storage="sqlite:$work/records.db"
homes=$work
start_server "$storage" "$work"
for name in one two; do join_server "$name" "$storage"; done

profile one add-folder "" Work 2>"$work/edit.err"
# The edit told no sync service (none runs) and started none.
[ ! -s "$work/edit.err" ] || { cat "$work/edit.err"; exit 1; }
[ ! -e "$runs/one/lumora/com.zantic.LumoraBookmarksSyncAgent" ] || { echo "an edit started the sync service"; exit 1; }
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

# The account moves to new identities while the server runs: each profile's next sync meets
# the refusal, takes them on and syncs.
"$nimbrad" rotate-identities --storage "$storage" --account alice
profile one add-bookmark Work Docs https://docs.example/
profile one sync
profile two sync
profile two list > "$work/two.txt"
grep -q "Docs" "$work/two.txt" || { echo "the bookmark saved after new identities did not arrive"; cat "$work/two.txt"; exit 1; }
echo "synced with new identities"
