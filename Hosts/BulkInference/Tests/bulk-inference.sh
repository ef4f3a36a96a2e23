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
# The clustering pages are web pages: a loopback server serves them, on one port for every run
# so that the runs' results name the same pages.
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
' "$work/suite/pages" "$work/port" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the loopback server did not start"
sed -i "s#http://LOOPBACK/#http://127.0.0.1:$(cat "$work/port")/#g" "$work/suite/3-tabs.json" "$work/suite/4-contexts.json" "$work/suite/5-bookmarks.json"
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
for subtest in 3-tabs 4-contexts 5-bookmarks 9-staging; do
    grep -q "^$subtest  *passed$" "$work/first.out" || fail "the subtest $subtest did not pass"
done
for file in 1-assistant_results.json 3-tabs_results.json 3-tabs_page-context.csv 4-contexts_results.json 4-contexts_page-context.csv \
            5-bookmarks_results.json 5-bookmarks_bookmark-context.csv 9-staging_results.json benchmark-scenarios/1-assistant.json benchmark-scenarios-data/1-assistant_tab; do
    [ -f "$work/first/$file" ] || fail "no $file"
done
grep -q '"extra shown": true' "$work/first/1-assistant_results.json" || fail "the action did not run before the validators"
grep -q 'Optional(\\"Lowmarsh 09:15\\")' "$work/first/9-staging_results.json" || fail "the archive's page was not the one loaded"
grep -q 'Ferries run again in Lowmarsh' "$work/first/benchmark-scenarios-data/1-assistant_tab" || fail "the page text is missing"
# The two ferry pages share a cluster under the suite's own page names; the roses stand apart.
for clustered in 3-tabs 5-bookmarks; do
python3 - "$work/first/${clustered}_results.json" <<'PY' || fail "the $clustered clusters are not the expected ones"
import json, sys
result = json.load(open(sys.argv[1]))["result"]
clusters = [sorted(t["page"] for t in c["tabs"]) for c in result["clusteredTabs"] if len(c["tabs"]) > 1]
pages = lambda name: [p for c in clusters for p in c if p.endswith(name)]
assert any(len(c) == 2 and c[0].endswith("/ferry-tickets.html") and c[1].endswith("/ferry-times.html") for c in clusters), clusters
assert not pages("/roses.html"), clusters
PY
done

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
