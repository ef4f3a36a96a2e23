#!/bin/sh
# A profile's first sync killed as it claims the migration, and the profile never comes back:
# the other profile's first sync fails, saying another device is migrating and from when its
# claim is taken over; ten minutes later (the clock moved on for that process alone) the other
# profile takes the claim over and syncs. The killed profile, back at last, follows it, and the
# two end as one tree.
. "$(dirname "$0")/profiles.sh"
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
grep "lumora-bookmarks: could not migrate the bookmarks: another device is migrating the bookmarks" "$work/refused.err" | grep -q "taken over from" ||
    { echo "the refusal does not say why or until when:"; grep "lumora-bookmarks:" "$work/refused.err"; exit 1; }

# Eleven minutes on for profile two's process only: the claim nobody touched is taken over.
# The sanitizer's runtime then does not come first among the preloaded libraries, which it
# accepts when told so.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" faketime -f "+11m" sh -c '
    XDG_DATA_HOME="$1/two/data" XDG_CONFIG_HOME="$1/two/config" XDG_CACHE_HOME="$1/two/cache" \
        XDG_RUNTIME_DIR="$2/two" LUMORA_IPC_DIR="$2/two/lumora" "$3" sync' sh "$homes" "$runs" "$tool" >"$work/two.out" 2>"$work/two.err" ||
    { echo "profile two could not take the claim over:"; grep "lumora-bookmarks:\|Not stealing" "$work/two.err"; exit 1; }
for name in one two one; do
    profile "$name" sync >/dev/null 2>>"$work/$name.log" || { echo "$name could not sync"; tail -5 "$work/$name.log"; exit 1; }
done
profile one list >"$work/one.txt"
profile two list >"$work/two.txt"
diff "$work/one.txt" "$work/two.txt" || { echo "the profiles differ"; exit 1; }
grep -q "From one" "$work/one.txt" && grep -q "From two" "$work/one.txt" || { echo "a bookmark is missing:"; cat "$work/one.txt"; exit 1; }
echo "an abandoned claim was taken over after ten minutes; the profiles converged"
