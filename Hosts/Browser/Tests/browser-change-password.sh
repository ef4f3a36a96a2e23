#!/bin/sh
# The road of a password change over the loopback change-password site: lumora-passwords saves the
# account, the browser signs in with it, the site's one-time code reaches the code inbox as a text
# message, the agents (on a recorded transcript) change the password, and the site and the store
# then hold the same new password. Nothing the run prints holds a password or a code.
#
#   browser-change-password.sh BROWSER PASSWORDS ONE-TIME-CODES WORKDIR VARIANT TRANSCRIPT [REPLAY-SERVER LANGUAGE-MODEL]
#
# VARIANT is the site's (plain, multi-step, frame, rules, refuse), or "killed": the site holds
# the submitted change unanswered and the browser is killed then; the store still has the old
# password and, in its history, the new one the site took. "http" is the plain site with the
# transcript played by the replay server, the configured model (lumora-language-model
# configure) instead of --script.
set -u
browser="$1"
passwords="$2"
codes="$3"
home="$4"
variant="$5"
transcript="$6"
replay="${7:-}"
language_model="${8:-}"
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$home"
mkdir -p "$home/home"
export HOME="$home/home" XDG_CONFIG_HOME="$home/home/.config" XDG_CACHE_HOME="$home/home/.cache" XDG_DATA_HOME="$home/home/.local/share"
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$here/password-change-helpers.sh"
site_password() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["password"])' "$home/state.json"; }

old='Old-Site-Pw-7k2Q'
printf '{"user": "alice", "password": "%s"}' "$old" > "$home/state.json"
mkfifo "$home/port" "$home/code" "$home/held"
site_variant="$variant"
hold=""
if [ "$variant" = killed ]; then site_variant=plain; hold="--hold $home/held"; fi
[ "$variant" = http ] && site_variant=plain
python3 "$here/change-password-site.py" "$home/state.json" "$home/port" "$home/code" "$site_variant" $hold &
site_pid=$!
trap 'kill $site_pid ${phone_pid:-} ${replay_pid:-} 2>/dev/null' EXIT
port=$(timeout 20 head -n 1 "$home/port") || fail "the site did not start"
site="http://account.localhost:$port"

echo "$old" | "$passwords" add "$site" alice >/dev/null || fail "the account was not saved"
id=$("$passwords" list | awk '$2 == "account.localhost" && $3 == "alice" { print $1 }')
[ -n "$id" ] || fail "no saved account"

start_phone "$codes" 150

script_option="--script $transcript"
if [ "$variant" = http ]; then
  start_replay_model "$replay" "$language_model" "$transcript"
  script_option=""
fi
if [ "$variant" = plain ]; then
  # A site at an address has no domain the agents may act on: refused before anything is asked.
  echo "$old" | "$passwords" add "http://127.0.0.1:$port" alice >/dev/null || fail "the address account was not saved"
  err=$(timeout 120 "$browser" --profile "$home/profile" --headless --change-password --script "$transcript" "http://127.0.0.1:$port/" 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 77 ] && exit 77
  [ "$status" -eq 1 ] || fail "a change on an address exited $status: $err"
  echo "$err" | grep -q "the page's site has no domain name to change a password on" || fail "no refusal for an address: $err"
fi
if [ "$variant" = killed ]; then
  # Its own process group, so the engine's processes go with it.
  setsid sh -c "exec \"$browser\" --profile \"$home/profile\" --headless --change-password --script \"$transcript\" \"$site/\"" \
    > "$home/out" 2> "$home/err" &
  browser_pid=$!
  timeout 150 head -n 1 "$home/held" >/dev/null || { kill -9 -"$browser_pid" 2>/dev/null; fail "the change never reached the site: $(cat "$home/out")"; }
  kill -9 -"$browser_pid"
  wait "$browser_pid" 2>/dev/null
  status=137
else
  timeout 280 "$browser" --profile "$home/profile" --headless --change-password $script_option "$site/" > "$home/out" 2> "$home/err"
  status=$?
fi
[ "$status" -eq 77 ] && exit 77
shown=$("$passwords" show "$id" --reveal) || fail "the account is gone"
saved=$(echo "$shown" | sed -n 's/^password:  //p')
now=$(site_password)
case "$variant" in
  refuse)
    [ "$status" -eq 1 ] || fail "a refused change exited $status: $(cat "$home/out" "$home/err")"
    grep -qx 'lumora-browser: the password was not changed: the website reported an error' "$home/err" || fail "not the website's error: $(cat "$home/err")"
    [ "$now" = "$old" ] || fail "the site's password changed"
    [ "$saved" = "$old" ] || fail "the saved password changed" ;;
  killed)
    [ "$now" != "$old" ] || fail "the site kept its password"
    [ "$saved" = "$old" ] || fail "the saved password is not the old one"
    echo "$shown" | grep -qxF "earlier:   $now" || fail "the site's new password is not in the account's history: $shown" ;;
  *)
    [ "$status" -eq 0 ] || fail "the change exited $status: $(cat "$home/out" "$home/err")"
    grep -q '^Password change: changingPassword$' "$home/out" || fail "no change phase: $(cat "$home/out")"
    grep -q '^Password change: the new password of "alice" is saved$' "$home/out" || fail "no success: $(cat "$home/out")"
    [ "$now" != "$old" ] || fail "the site kept its password"
    [ "$saved" = "$now" ] || fail "the store and the site disagree"
    echo "$shown" | grep -qxF "earlier:   $old" || fail "the old password is not in the history"
    echo "$shown" | grep -qxF "earlier:   $now" && fail "the account's own password is listed as an earlier one: $shown" ;;
esac
[ -z "${replay_pid:-}" ] || stop_replay_model
code=$(cat "$home/message" 2>/dev/null | tr -dc 0-9)
for secret in "$old" "$now" $code; do
  grep -qF -- "$secret" "$home/out" "$home/err" && fail "the run printed a secret"
done
exit 0
