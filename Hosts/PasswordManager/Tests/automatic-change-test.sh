#!/bin/sh
# The app's automatic password change end to end, in a real X server (Xvfb): a store with a
# weak, a reused and a breached password; the authentication agent, started first as at login,
# runs its first maintenance, which finds the site's change-password page reliable and keeps
# that verdict; the app then offers the breached account on its fix sheet, where the fix is started as a
# person starts it; the app changes the breached one through its manager,
# which runs the change in the browser host (started for it by the launch agent, which the app
# starts on demand) on the loopback
# change-password site, with the agents on the replay server as the configured model; the app
# runs on a session bus of its own, whose notification service (the app's test host) allows
# the verification codes when the desktop's alert asks. Then the
# site takes the new password, the store holds it with the old one in its history, and nothing
# printed holds a password or a code. The fix sheet offering the account, the window while the
# change runs and after it, and the finished run's details, are kept as offer.png, running.png,
# done.png and done-details.png.
#
#   automatic-change-test.sh PASSWORDS CHANGE-HOST ONE-TIME-CODES REPLAY-SERVER LANGUAGE-MODEL TRANSCRIPT SITE WORKDIR
#
# Exits 77 (skipped) only when Xvfb or Chromium is not installed.
xvfb_run="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/xvfb-run.sh"  # a private X server that any number of tests start at once
set -u
passwords="$1"
app="$2"
codes="$3"
replay="$4"
language_model="$5"
transcript="$6"
site_script="$7"
home="$8"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || { echo "Chromium is not installed: skipped"; exit 77; }
rm -rf "$home"
mkdir -p "$home/home"
export HOME="$home/home" XDG_CONFIG_HOME="$home/home/.config" XDG_CACHE_HOME="$home/home/.cache" XDG_DATA_HOME="$home/home/.local/share"
# A short folder: the services' socket paths must fit.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/lumora-change-XXXXXX) || exit 1
export XDG_RUNTIME_DIR
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$(dirname "$site_script")/password-change-helpers.sh"
site_password() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["password"])' "$home/state.json"; }

old='Listed-Strong-Pass-41'
printf '{"user": "lena", "password": "%s"}' "$old" > "$home/state.json"
mkfifo "$home/port" "$home/code"
python3 "$site_script" "$home/state.json" "$home/port" "$home/code" plain &
site_pid=$!
trap 'kill $site_pid ${phone_pid:-} ${replay_pid:-} ${agent_pid:-} $(cat "$home/keyminder-pid" 2>/dev/null) 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
port=$(timeout 20 head -n 1 "$home/port") || fail "the site did not start"

echo 'abc12' | "$passwords" add weak.example wendy --title Weakling >/dev/null || fail "the weak account was not saved"
echo 'Reused-Long-Pass-77' | "$passwords" add one.example rita --title Twinone >/dev/null || fail "a reused account was not saved"
echo 'Reused-Long-Pass-77' | "$passwords" add two.example rita --title Twintwo >/dev/null || fail "a reused account was not saved"
echo "$old" | "$passwords" add "http://account.localhost:$port" lena --title Leaky >/dev/null || fail "the breached account was not saved"
id=$("$passwords" list | awk '$2 == "Leaky" && $3 == "lena" { print $1 }')
[ -n "$id" ] || fail "no saved account"

# The breached password in a generated list in the published form (upper-case SHA-1 and a
# count per line, sorted), chosen as the app's list.
{ for p in "$old" filler-1 filler-2; do
    printf '%s:%d\n' "$(printf '%s' "$p" | sha1sum | cut -c1-40 | tr a-f A-F)" 7
  done; } | LC_ALL=C sort > "$home/breached.txt"

# The launch agent beside the app, started here so that it ends with the test; the app finds it
# on its named service.
"$(dirname "$app")/LumoraLaunchAgent" 2> "$home/agent-err" &
agent_pid=$!
timeout 20 sh -c 'until [ -S "$XDG_RUNTIME_DIR/lumora/com.zantic.LumoraLaunchAgent" ]; do sleep 0.1; done' || fail "the launch agent did not start: $(cat "$home/agent-err")"

start_phone "$codes" 200
start_replay_model "$replay" "$language_model" "$transcript"

# The authentication agent on the app's session bus (its alerts go to the app's notification
# service), started before the app as at login. Its first registration on this machine runs
# the daily maintenance at once, which judges the saved sites' change-password pages and keeps
# the verdicts in the password manager's website metadata store; the app is started once the
# site's is kept (in the store's file or its write-ahead log), and offers by it.
verdict="account.localhost:$port/.well-known/change-password"
metadata="$XDG_DATA_HOME/lumora/PasswordManager/WebsiteMetadata.db"
QT_QPA_PLATFORM=xcb dbus-run-session -- sh -c '
  home="$1" keyminder="$2" verdict="$3" metadata="$4"; shift 4
  "$keyminder" 2> "$home/keyminder-err" &
  echo $! > "$home/keyminder-pid"
  tries=0
  until cat "$metadata" "$metadata-wal" 2>/dev/null | grep -qaF -- "$verdict"; do
    tries=$((tries + 1)); [ $tries -le 600 ] || { echo "the agent kept no verdict on the site" >&2; exit 1; }
    sleep 0.1
  done
  exec "$@"' sh "$home" "$(dirname "$app")/Keyminder" "$verdict" "$metadata" \
  "$xvfb_run" -s "-screen 0 1600x1000x24" "$app" Leaky "$home/running.png" "$home/done.png" "$home/breached.txt" > "$home/out" 2> "$home/err"
status=$?
[ "$status" -eq 0 ] || fail "the app's change exited $status: $(cat "$home/out" "$home/err")"
grep -q '^Automatic change: started from the offer$' "$home/out" || fail "the fix was not started from the offer: $(cat "$home/out" "$home/err")"
[ -s "$home/offer.png" ] || fail "no picture of the offer"
grep -q '^Automatic change: changingPassword$' "$home/out" || fail "no change phase: $(cat "$home/out")"
grep -q '^Automatic change: succeeded$' "$home/out" || fail "no success: $(cat "$home/out")"
[ -s "$home/running.png" ] && [ -s "$home/done.png" ] || fail "no pictures of the windows"

shown=$("$passwords" show "$id" --reveal) || fail "the account is gone"
saved=$(echo "$shown" | sed -n 's/^password:  //p')
now=$(site_password)
[ "$now" != "$old" ] || fail "the site kept its password"
[ "$saved" = "$now" ] || fail "the store and the site disagree"
echo "$shown" | grep -qxF "earlier:   $old" || fail "the old password is not in the history: $shown"

stop_replay_model
code=$(cat "$home/message" 2>/dev/null | tr -dc 0-9)
for secret in "$old" "$now" $code; do
  grep -qF -- "$secret" "$home/out" "$home/err" && fail "the run printed a secret"
done
echo ok
exit 0
