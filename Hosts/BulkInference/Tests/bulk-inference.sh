#!/bin/sh
# A suite of our own pages (a page file, a saved-page archive and the loopback change-password
# site) runs end to end in the real engine twice; the two results folders compare equal. The
# password change runs on the replay server as the configured model, the site's one-time code
# reaching the code inbox as a text message; after it, on the same recording, an extension is
# generated for a loopback page, loaded into the engine and removed again, over a store catalog
# and lookup of our own. The same suite with a page whose check no longer holds makes the summary
# fail, and so does a site that refuses every new password. Beside the suite, the bookmark folder
# suggestions are evaluated over two folders of those pages.
# Usage: bulk-inference.sh PROGRAM TESTS-FOLDER WORK-FOLDER BROWSER-TESTS-FOLDER ONE-TIME-CODES REPLAY-SERVER LANGUAGE-MODEL RESOURCES
# RESOURCES is the build's resource folder (share/lumora).
set -u
program=$1
tests=$2
work=$3
browser_tests=$4
codes=$5
replay=$6
language_model=$7
resources=$8
rm -rf "$work"
mkdir -p "$work/home"
home="$work"
# A temporary folder of the run's own, to see that nothing is left in it; short, as the engine
# keeps sockets there.
TMPDIR=$(mktemp -d /tmp/lumora-bi.XXXXXX)
trap 'rm -rf "$TMPDIR"' EXIT
export TMPDIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
. "$browser_tests/password-change-helpers.sh"
cp -R "$tests/suite" "$work/suite"
cp "$tests/bookmark-folders.json" "$work/bookmark-folders.json"
# The extension's agents read the documentation pages its files need: the ones the build ships.
[ -f "$resources/Panemoor/Resources/VimbleExtensionDocumentation/content-scripts.md" ] || fail "the build ships no extension documentation"
export LUMORA_RESOURCES_DIR="$resources"
# One recording for a whole run: the password change's turns, then the extension's.
# model_script CHANGE-TRANSCRIPT OUT
model_script() {
    python3 - "$1" "$tests/generated-extension-turns.json" "$2" <<'PY' || fail "cannot write the recording"
import json, sys
change, extension = (json.load(open(path)) for path in sys.argv[1:3])
change["turns"] += extension["turns"]
json.dump(change, open(sys.argv[3], "w"))
PY
}
model_script "$browser_tests/password-change/plain.json" "$work/plain-and-extension.json"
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
trap 'kill $server ${site_pid:-} ${refusing_pid:-} ${phone_pid:-} ${replay_pid:-} 2>/dev/null; rm -rf "$TMPDIR"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the loopback server did not start"
# The change-password site, one for every run (the results name its page); its account gets its
# old password back before each run.
old='Old-Site-Pw-7k2Q'
reset_site() { printf '{"user": "alice", "password": "%s"}' "$old" > "$1"; }
# start_site VARIANT STATE PORT-FILE; sets site_port and started_pid.
start_site() {
    reset_site "$2"
    python3 "$browser_tests/change-password-site.py" "$2" "$3" "$work/code" "$1" &
    started_pid=$!
    site_port=$(timeout 20 head -n 1 "$3") || fail "the $1 site did not start"
}
mkfifo "$work/code" "$work/site-port" "$work/refusing-port"
start_site plain "$work/state.json" "$work/site-port"
site_pid=$started_pid
plain_port=$site_port
# One change: the phone relays the site's code, the replay server plays the transcript.
# prepare_change TRANSCRIPT
prepare_change() {
    rm -f "$work/model-port"
    start_phone "$codes" 200
    start_replay_model "$replay" "$language_model" "$1"
}
sed -i "s#http://LOOPBACK/#http://127.0.0.1:$(cat "$work/port")/#g" "$work/suite/3-tabs.json" "$work/suite/4-contexts.json" "$work/suite/5-bookmarks.json" \
    "$work/suite/6-extension.json" "$work/bookmark-folders.json"
store="--store-catalog $tests/store-catalog.json --store-lookup http://127.0.0.1:$(cat "$work/port")/lookup"
sed -i "s#http://CHANGE-SITE/#http://account.localhost:$plain_port/#g" "$work/suite/2-change.json"
# The saved page: its document and the metadata that names it, zipped.
python3 - "$work/suite/pages/saved.zip" <<'PY' || fail "cannot write the archive"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("lumora_collection_metadata.json", '{"indexFile": "timetable/index.html"}')
    z.writestr("timetable/index.html", "<!doctype html><title>Saved Timetable</title><table><tr><td>Lowmarsh 09:15</td></tr></table>")
PY

# The store options take only a lookup over https or on loopback, and a catalog answer that is a
# JSON object; anything else is a usage error before the engine starts.
printf '[]' > "$work/list-catalog.json"
for refused in "--store-lookup http://lookup.store.example/lookup" "--store-lookup file:///etc/passwd" "--store-catalog $work/list-catalog.json"; do
    "$program" run "$work/suite" --results "$work/refused" $refused > /dev/null 2>&1
    status=$?
    [ "$status" = 2 ] || fail "$refused was taken (exit $status)"
done
[ -e "$work/refused" ] && fail "a refused run wrote results"
prepare_change "$work/plain-and-extension.json"
timeout 280 "$program" run "$work/suite" --results "$work/first" $store --bookmark-folders "$work/bookmark-folders.json" > "$work/first.out" 2>&1
status=$?
cat "$work/first.out"
[ "$status" = 77 ] && exit 77
stop_replay_model
[ "$status" = 0 ] || fail "the first run exited $status"
grep -q '^1-assistant  *passed$' "$work/first.out" || fail "the assistant subtest did not pass"
for subtest in 2-change 3-tabs 4-contexts 5-bookmarks 6-extension 9-staging; do
    grep -q "^$subtest  *passed$" "$work/first.out" || fail "the subtest $subtest did not pass"
done
[ "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["password"])' "$work/state.json")" != "$old" ] || fail "the site kept its password"
grep -q '^folder-suggestions  *passed$' "$work/first.out" || fail "the folder suggestions were not all judged"
# Every bookmark was left out once, and each was put back into its own folder.
python3 - "$work/first/folder-suggestions_results.json" <<'PY' || fail "the folder suggestion reports are not the expected ones"
import json, sys
reports = json.load(open(sys.argv[1]))
summary = reports["summary"]
assert (summary["numberOfFolders"], summary["numberOfBookmarks"], summary["numberOfTestsConducted"], summary["numberOfErrors"]) == (2, 4, 4, 0), summary
assert summary["numberOfSuccessfulSuggestions"] == 4, summary
assert len(reports["tests"]) == 4 and all(t["success"] and t["correctParentRank"] == 1 for t in reports["tests"]), reports["tests"]
PY
for file in 1-assistant_results.json 2-change_results.json 3-tabs_results.json 3-tabs_page-context.csv 4-contexts_results.json 4-contexts_page-context.csv \
            5-bookmarks_results.json 5-bookmarks_bookmark-context.csv 6-extension_results.json 6-extension_extension.zip 6-extension_snapshot-before.png \
            6-extension_snapshot-after-install.png 6-extension_snapshot-after-default-action.png 9-staging_results.json \
            benchmark-scenarios/1-assistant.json benchmark-scenarios-data/1-assistant_tab; do
    [ -f "$work/first/$file" ] || fail "no $file"
done
grep -q '"extra shown": true' "$work/first/1-assistant_results.json" || fail "the action did not run before the validators"
python3 -c 'import json,sys; sys.exit(0 if "Optional(\"Lowmarsh 09:15\")" in json.load(open(sys.argv[1])).get("extractorResults", {}).values() else 1)' \
    "$work/first/9-staging_results.json" || fail "the archive's page was not the one loaded"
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
# The tab clustering names the language each page declares, and none for a page that declares none.
python3 - "$work/first/3-tabs_results.json" <<'PY' || fail "the tabs' languages are not the pages' own"
import json, sys
result = json.load(open(sys.argv[1]))["result"]
tabs = [t for c in result["clusteredTabs"] for t in c["tabs"]] + result["unclusteredTabs"]
assert all(t.get("language") == "en" for t in tabs if "/ferry-" in t["page"]), tabs
assert all("language" not in t for t in tabs if t["page"].endswith("/roses.html")), tabs
PY

# The extension is the recorded one, found beside the store's one desktop item.
python3 - "$work/first/6-extension_results.json" "$work/first/6-extension_extension.zip" <<'PY' || fail "the extension's result is not the expected one"
import json, sys, zipfile
result = json.load(open(sys.argv[1]))["result"]
assert result["success"] and result["extensionName"] == "Red Page", result
assert [r["name"] for r in result["wareyardResults"]] == ["Page Painter"], result
names = zipfile.ZipFile(sys.argv[2]).namelist()
assert any(n.endswith("/content.js") for n in names) and any(n.endswith("/manifest.json") for n in names), names
PY
grep -q '"wareyardSearch"' "$work/first/6-extension_results.json" || fail "the store search's metrics are missing"
# The extension was loaded into the tabs' engine before its default action, and unloaded after.
grep -q 'Loading extension with identifier' "$work/first.out" || fail "the extension was not loaded into the engine"
grep -q 'Unloading extension with identifier' "$work/first.out" || fail "the extension was not unloaded"
grep -q 'not in _enabledExtensions' "$work/first.out" && fail "the extension was unloaded without having been loaded"

reset_site "$work/state.json"
prepare_change "$work/plain-and-extension.json"
timeout 280 "$program" run "$work/suite" --results "$work/second" $store --bookmark-folders "$work/bookmark-folders.json" > "$work/second.out" 2>&1 || fail "the second run failed: $(cat "$work/second.out")"
stop_replay_model
"$program" compare "$work/first" "$work/second" || fail "the two runs differ"
# No run leaves its temporary files, in the suite's folder or the temporary one.
ls -d "$work/suite"/BulkIntelligenceInference-* "$TMPDIR"/BulkIntelligenceInference-* 2>/dev/null && fail "a run left its temporary files"
# A folder that is not there is said to be missing.
"$program" compare "$work/first" "$work/nonexistent" > "$work/missing.out" 2>&1 && fail "a missing folder compares equal"
grep -q "$work/nonexistent does not exist" "$work/missing.out" || fail "no word of the missing folder: $(cat "$work/missing.out")"
# An archive is compared by what it holds: one whose extension paints another colour differs.
cp -R "$work/second" "$work/repainted"
python3 - "$work/second/6-extension_extension.zip" "$work/repainted/6-extension_extension.zip" <<'PY' || fail "cannot write the repainted archive"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], "w") as target:
    for entry in source.infolist():
        data = source.read(entry)
        target.writestr(entry, data.replace(b"rgb(200, 0, 0)", b"rgb(0, 0, 200)") if entry.filename.endswith("content.js") else data)
PY
"$program" compare "$work/first" "$work/repainted" > "$work/repainted.out" && fail "an archive with other contents compares equal"
grep -q '^6-extension_extension.zip: differs$' "$work/repainted.out" || fail "the differing archive is not named: $(cat "$work/repainted.out")"
# Nothing written or printed holds the account's password or the site's code.
code=$(cat "$work/message" 2>/dev/null | tr -dc 0-9)
grep -rqF -- "$old" "$work/first" "$work/second" "$work/first.out" "$work/second.out" && fail "a result holds the account's password"
[ -n "$code" ] && grep -rqF -- "$code" "$work/second" "$work/second.out" && fail "a result holds the one-time code"

# The planted regression: the page's headline changed, so its check fails and so does the run.
cp -R "$work/suite" "$work/regressed"
rm "$work/regressed/2-change.json" "$work/regressed/6-extension.json"
sed -i 's/Ferries run again/Ferries stay moored/' "$work/regressed/pages/news.html"
# A bookmark whose page has no text cannot be tested, and the folder suggestions fail with it.
printf '<!doctype html><title></title>' > "$work/blank.html"
printf '{"folders": [{"title": "Ferries", "bookmarks": ["http://127.0.0.1:%s/ferry-times.html", "file://%s"]}]}' "$(cat "$work/port")" "$work/blank.html" \
    > "$work/regressed-folders.json"
timeout 240 "$program" run "$work/regressed" --results "$work/regressed-results" --bookmark-folders "$work/regressed-folders.json" > "$work/regressed.out" 2>&1
status=$?
cat "$work/regressed.out"
[ "$status" = 1 ] || fail "the regressed suite exited $status, not 1"
grep -q '^1-assistant  *failed: validator headline shown$' "$work/regressed.out" || fail "the summary does not name the failed check"
grep -q '^folder-suggestions  *failed: 1 errors$' "$work/regressed.out" || fail "the summary does not name the folder suggestion that could not be tested"
"$program" compare "$work/first" "$work/regressed-results" > /dev/null && fail "a regressed run compares equal"

# The planted regression of the change: a site that refuses every new password. Only the change fails.
start_site refuse "$work/refusing-state.json" "$work/refusing-port"
refusing_pid=$started_pid
cp -R "$work/suite" "$work/refusing"
rm "$work/refusing/6-extension.json"
sed -i "s#http://account.localhost:$plain_port/#http://account.localhost:$site_port/#g" "$work/refusing/2-change.json"
prepare_change "$browser_tests/password-change/refuse.json"
timeout 280 "$program" run "$work/refusing" --results "$work/refusing-results" > "$work/refusing.out" 2>&1
status=$?
cat "$work/refusing.out"
stop_replay_model
[ "$status" = 1 ] || fail "the suite with a refusing site exited $status, not 1"
grep -q '^2-change  *failed: the feature did not do what was expected' "$work/refusing.out" || fail "the summary does not name the failed change"
grep -q '^1-assistant  *passed$' "$work/refusing.out" || fail "the other subtests did not pass beside the failed change"
grep -q '"failureCode"' "$work/refusing-results/2-change_results.json" || fail "the failed change has no code"
echo "PASS"
