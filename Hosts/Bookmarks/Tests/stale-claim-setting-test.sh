#!/bin/sh
# A profile's first sync killed as it claims the migration, and the profile gone for good; the
# other profile's setting gives another device's untouched claim 3 seconds instead of ten
# minutes. Its first sync is refused, naming when the claim was last touched and, 3 seconds
# later, from when it is taken over; once that moment has passed it takes the claim over and
# syncs. The killed profile, back at last, follows, and the two end as one tree.
. "$(dirname "$0")/profiles.sh"
mkdir -p "$work/two/config/lumora/defaults"
cat >"$work/two/config/lumora/defaults/com.zantic.Lumora.CloudBookmarks.plist" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CloudBookmarksDebugDelayInSecondsBeforeStealingRightToMigrate</key>
    <real>3</real>
</dict>
</plist>
EOF

abandon_a_claim_and_be_refused
touched=$(echo "$refusal" | sed -n 's/.*last updated at \([^)]*\)).*/\1/p')
from=$(echo "$refusal" | sed -n 's/.*taken over from \([^ ]*\) .*/\1/p')
[ -n "$touched" ] && [ -n "$from" ] || { echo "the refusal does not say why or until when:"; grep "lumora-bookmarks:" "$work/refused.err"; exit 1; }
period=$(($(date -d "$from" +%s) - $(date -d "$touched" +%s)))
[ "$period" -eq 3 ] || { echo "the claim is taken over $period s after it was touched, not the 3 s set: $refusal"; exit 1; }

# Past the moment the refusal named, the claim nobody touched is taken over.
while [ "$(date +%s)" -le "$(date -d "$from" +%s)" ]; do sleep 0.2; done
profile two sync >"$work/two.out" 2>"$work/two.err" ||
    { echo "profile two could not take the claim over:"; grep "lumora-bookmarks:\|Not stealing" "$work/two.err"; exit 1; }
both_converge
echo "an abandoned claim was taken over after the 3 s set; the profiles converged"
