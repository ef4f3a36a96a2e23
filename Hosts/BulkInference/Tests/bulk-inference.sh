#!/bin/sh
# A suite of our own pages (a page file and a saved-page archive) runs end to end in the real
# engine twice; the two results folders compare equal. The same suite with a page whose check
# no longer holds makes the summary fail.
# Usage: bulk-inference.sh PROGRAM TESTS-FOLDER WORK-FOLDER
set -u
program=$1
tests=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cp -R "$tests/suite" "$work/suite"
# The saved page: its document and the metadata that names it, zipped.
python3 - "$work/suite/pages/saved.zip" <<'PY' || fail "cannot write the archive"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("lumora_collection_metadata.json", '{"indexFile": "timetable/index.html"}')
    z.writestr("timetable/index.html", "<!doctype html><title>Saved Timetable</title><table><tr><td>Lowmarsh 09:15</td></tr></table>")
PY

timeout 240 "$program" run "$work/suite" --results "$work/first" > "$work/first.out" 2>&1
status=$?
cat "$work/first.out"
[ "$status" = 77 ] && exit 77
[ "$status" = 0 ] || fail "the first run exited $status"
grep -q '^1-assistant  *passed$' "$work/first.out" || fail "the assistant subtest did not pass"
grep -q '^2-staging  *passed$' "$work/first.out" || fail "the staging subtest did not pass"
for file in 1-assistant_results.json 2-staging_results.json benchmark-scenarios/1-assistant.json benchmark-scenarios-data/1-assistant_tab; do
    [ -f "$work/first/$file" ] || fail "no $file"
done
grep -q '"extra shown": true' "$work/first/1-assistant_results.json" || fail "the action did not run before the validators"
grep -q 'Optional(\\"Lowmarsh 09:15\\")' "$work/first/2-staging_results.json" || fail "the archive's page was not the one loaded"
grep -q 'Ferries run again in Lowmarsh' "$work/first/benchmark-scenarios-data/1-assistant_tab" || fail "the page text is missing"

timeout 240 "$program" run "$work/suite" --results "$work/second" > "$work/second.out" 2>&1 || fail "the second run failed"
"$program" compare "$work/first" "$work/second" || fail "the two runs differ"

# The planted regression: the page's headline changed, so its check fails and so does the run.
cp -R "$work/suite" "$work/regressed"
sed -i 's/Ferries run again/Ferries stay moored/' "$work/regressed/pages/news.html"
timeout 240 "$program" run "$work/regressed" --results "$work/regressed-results" > "$work/regressed.out" 2>&1
status=$?
cat "$work/regressed.out"
[ "$status" = 1 ] || fail "the regressed suite exited $status, not 1"
grep -q '^1-assistant  *failed: validator headline shown$' "$work/regressed.out" || fail "the summary does not name the failed check"
"$program" compare "$work/first" "$work/regressed-results" > /dev/null && fail "a regressed run compares equal"
echo "PASS"
