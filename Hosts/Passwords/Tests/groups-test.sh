#!/bin/sh
# Two people, each a profile of their own, share a group through one nimbrad on loopback. Each
# connects with connect-groups; ann makes the group and invites ben, and ben accepts, through the
# groups helper (the command line has no command for these). ann moves an account into the group
# and ben lists it; ben edits it and ann sees the edit; ann deletes it and ben's copy goes. Ben
# leaves a second group, keeping his own account and losing ann's; ann deletes both groups,
# keeping hers. A profile that is not connected keeps its groups on the device as before.
# Arguments: lumora-passwords, nimbrad, an empty working directory to make, the groups helper.
. "$(dirname "$0")/../../Bookmarks/Tests/profiles.sh"
helper=$4
storage="sqlite:$work/records.db"
homes=$work
fail() { echo "FAIL: $*" >&2; exit 1; }
as() { (name=$1; shift; tool=$helper; profile "$name" "$@"); }
start_server "$storage" "$work"
for name in ann ben; do
    mkdir -p "$runs/$name"
    chmod 700 "$runs/$name"
    "$nimbrad" add-device --storage "$storage" --account "$name" --device laptop >"$work/$name.token"
    "$nimbrad" set-email --storage "$storage" --account "$name" --email "$name@example.org"
done

# What connect-groups refuses, it says why of, and it keeps nothing.
refused() {
    expected=$1
    shift
    profile ann connect-groups "$@" <"$work/ann.token" >/dev/null 2>"$work/err" && fail "connected with $*"
    grep -q "$expected" "$work/err" || fail "the refusal of $* does not say '$expected': $(cat "$work/err")"
}
refused "not an http or https address" --server "ftp://127.0.0.1:$port" --address ann@example.org
refused "not an http or https address" --server "127.0.0.1:$port" --address ann@example.org
refused "no user name, password" --server "http://u:secret@127.0.0.1:$port" --address ann@example.org
refused "not an address" --server "http://127.0.0.1:$port" --address "ann at example"
printf '\n' | profile ann connect-groups --server "http://127.0.0.1:$port" --address ann@example.org >/dev/null 2>"$work/err" &&
    fail "connected without a token"
grep -q "no device token" "$work/err" || fail "an empty token is not refused as such: $(cat "$work/err")"
profile ann groups 2>"$work/err" && fail "a refused connection left settings behind"
grep -q "not connected" "$work/err" || fail "groups of an unconnected profile: $(cat "$work/err")"

for name in ann ben; do
    profile "$name" connect-groups --server "http://127.0.0.1:$port/" --address "$(echo "$name" | tr a-z A-Z)@Example.org" \
        <"$work/$name.token" >"$work/$name.connected" 2>"$work/err" || fail "connect $name: $(cat "$work/err")"
    grep -q "as $name@example.org" "$work/$name.connected" || fail "the address is not kept normalised: $(cat "$work/$name.connected")"
    # The token is never shown, nor kept in the settings.
    token=$(cat "$work/$name.token")
    if grep -rqF "$token" "$work/$name.connected" "$work/err" "$homes/$name/config"; then fail "the device token shows"; fi
done

group=$(as ann create Family ben@example.org)
[ -n "$group" ] || fail "no group made"
profile ben groups >"$work/ben.groups"
grep -q "^$group  Family  \[invitation\]" "$work/ben.groups" || fail "ben does not see the invitation: $(cat "$work/ben.groups")"
as ben accept "$group"

echo 'Pw-Shared-1' | profile ann add shop.example ana.login --title Shop >/dev/null
id=$(profile ann list | awk '/ana.login/ {print $1}')
[ -n "$id" ] || fail "ann's account is not listed"
profile ann move "$id" group.unknown 2>"$work/err" && fail "moved into a group the server does not have"
grep -q 'no shared group "group.unknown"' "$work/err" || fail "the unknown group: $(cat "$work/err")"
profile ann move "$id" "$group" >/dev/null 2>"$work/err" || fail "move: $(cat "$work/err")"
profile ann groups >"$work/ann.groups"
grep -q "^$group  Family  \[owner\]" "$work/ann.groups" || fail "ann's groups: $(cat "$work/ann.groups")"
grep -q "ben@example.org  can edit$" "$work/ann.groups" || fail "ben is not a member who can edit: $(cat "$work/ann.groups")"

profile ben list >"$work/ben.list" 2>"$work/err" || fail "ben's list: $(cat "$work/err")"
grep -q "Shop .*ana.login .*\[group $group\]" "$work/ben.list" || fail "ben does not see the shared account: $(cat "$work/ben.list")"
copy=$(awk '/ana.login/ {print $1}' "$work/ben.list")
profile ben show "$copy" --reveal | grep -q 'password:  Pw-Shared-1' || fail "ben's copy has another password"

echo 'Pw-Edited-By-Ben-2' | profile ben change "$copy" --password --notes "gate code on the back" >/dev/null 2>"$work/err" ||
    fail "ben's edit: $(cat "$work/err")"
profile ann show "$id" --reveal >"$work/ann.show"
grep -q 'password:  Pw-Edited-By-Ben-2' "$work/ann.show" || fail "ann does not see ben's edit: $(cat "$work/ann.show")"
grep -q 'notes:     gate code on the back' "$work/ann.show" || fail "ann does not see ben's notes"
[ "$(profile ann list | wc -l)" -eq 1 ] || fail "an edit added an account on ann's side"

# With the server gone, a change stays saved here, says so and ends with 75; it goes with the
# next command once the server is back.
stop_server
profile ann change "$id" --title "Shop (family)" >/dev/null 2>"$work/err" && fail "a change the server did not get ended with 0"
[ $? -eq 75 ] || fail "a change the server did not get: $(cat "$work/err")"
grep -q "not in step with the groups server" "$work/err" || fail "the failure is not said: $(cat "$work/err")"
start_server "$storage" "$work" "$port"
profile ann list >/dev/null 2>"$work/err"
if grep -q "not in step" "$work/err"; then fail "the pass after the server came back: $(cat "$work/err")"; fi
profile ben list | grep -q "Shop (family)" || fail "the change made while the server was away did not arrive"

profile ann delete "$id" >/dev/null
profile ben list >"$work/ben.list"
[ ! -s "$work/ben.list" ] || fail "ben keeps a copy of an account ann deleted: $(cat "$work/ben.list")"

# Leaving and deleting, as the group's "Manage" sheet does them.
trips=$(as ann create Trips ben@example.org)
[ -n "$trips" ] || fail "no second group made"
as ben accept "$trips"
echo 'Pw-Trip-4' | profile ann add trips.example ana.trips >/dev/null
ann_trip=$(profile ann list | awk '/ana.trips/ {print $1}')
profile ann move "$ann_trip" "$trips" >/dev/null 2>"$work/err" || fail "move into Trips: $(cat "$work/err")"
echo 'Pw-Bens-5' | profile ben add bens.example ben.own >/dev/null
ben_own=$(profile ben list | awk '/ben.own/ {print $1}')
profile ben move "$ben_own" "$trips" >/dev/null 2>"$work/err" || fail "ben's move into Trips: $(cat "$work/err")"
profile ben list | grep -q "ana.trips .*\[group $trips\]" || fail "ben does not see ann's account in Trips"
profile ann list | grep -q "ben.own .*\[group $trips\]" || fail "ann does not see ben's account in Trips"
as ben leave "$trips" 2>"$work/err" || fail "ben could not leave: $(cat "$work/err")"
profile ben groups >"$work/ben.groups" 2>&1
if grep -q "^$trips" "$work/ben.groups"; then fail "ben keeps the group he left: $(cat "$work/ben.groups")"; fi
profile ben list >"$work/ben.list"
grep -q "ana.trips" "$work/ben.list" && fail "ben keeps ann's account of the group he left"
grep "ben.own" "$work/ben.list" | grep -q "group" && fail "ben's own account stayed in the group he left"
grep -q "ben.own" "$work/ben.list" || fail "ben lost his own account by leaving: $(cat "$work/ben.list")"
profile ann list >"$work/ann.list"
grep -q "ben.own" "$work/ann.list" && fail "ann keeps ben's account after he left: $(cat "$work/ann.list")"
grep -q "ana.trips .*\[group $trips\]" "$work/ann.list" || fail "ann's account left the group with ben"

as ann delete "$group" 2>"$work/err" || fail "ann could not delete Family: $(cat "$work/err")"
as ann delete "$trips" 2>"$work/err" || fail "ann could not delete Trips: $(cat "$work/err")"
profile ann groups >"$work/ann.groups" 2>&1
if grep -q "^$group\|^$trips" "$work/ann.groups"; then fail "ann keeps groups she deleted: $(cat "$work/ann.groups")"; fi
profile ben groups >"$work/ben.groups" 2>&1
if grep -q "^$group" "$work/ben.groups"; then fail "ben keeps the group ann deleted: $(cat "$work/ben.groups")"; fi
profile ann list >"$work/ann.list"
grep -q "ana.trips" "$work/ann.list" || fail "ann lost her account with the group: $(cat "$work/ann.list")"
grep "ana.trips" "$work/ann.list" | grep -q "group" && fail "ann's account stayed in the deleted group"

# A profile never connected works on the device alone.
echo 'Pw-Alone-3' | profile cat add alone.example cat.login >/dev/null 2>"$work/err" || fail "unconnected add: $(cat "$work/err")"
if grep -qi "groups server\|shared groups" "$work/err"; then fail "an unconnected profile speaks of a server: $(cat "$work/err")"; fi
profile cat list | grep -q cat.login || fail "unconnected list"
echo "ok"
