#!/bin/sh
# A profile's first sync killed as it claims the migration, and the profile never comes back:
# the other profile's first sync fails, saying another device is migrating and from when its
# claim is taken over; seven days later (the clock moved on for that process alone) the other
# profile takes the claim over and syncs. The killed profile, back at last, follows it, and the
# two end as one tree.
. "$(dirname "$0")/profiles.sh"
abandon_a_claim_and_be_refused
echo "$refusal" | grep -q "taken over from" ||
    { echo "the refusal does not say why or until when:"; grep "lumora-bookmarks:" "$work/refused.err"; exit 1; }

# Seven days and a minute on for profile two's process only: the claim nobody touched is taken over.
# The sanitizer's runtime then does not come first among the preloaded libraries, which it
# accepts when told so.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" faketime -f "+604860" sh -c '
    XDG_DATA_HOME="$1/two/data" XDG_CONFIG_HOME="$1/two/config" XDG_CACHE_HOME="$1/two/cache" \
        XDG_RUNTIME_DIR="$2/two" LUMORA_IPC_DIR="$2/two/lumora" "$3" sync' sh "$homes" "$runs" "$tool" >"$work/two.out" 2>"$work/two.err" ||
    { echo "profile two could not take the claim over:"; grep "lumora-bookmarks:\|Not stealing" "$work/two.err"; exit 1; }
both_converge
echo "an abandoned claim was taken over after seven days; the profiles converged"
