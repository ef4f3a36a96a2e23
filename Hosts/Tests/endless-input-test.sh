#!/bin/sh
# Every command that reads standard input is fed input that never ends (/dev/zero): each must
# refuse it promptly, with a non-zero status and a message saying what was too long, instead of
# reading (and growing) for ever.
set -eu
bin="$1"
home="$2"
rm -rf "$home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
       XDG_STATE_HOME="$home/state" LUMORA_IPC_IDLE_EXIT_SECONDS=1
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the commands below need in place: an account to change, a link-tracking list, an endpoint.
echo 'Endless-Test-Password' | "$bin/lumora-passwords" add y.example u >/dev/null
id=$("$bin/lumora-passwords" list | awk '{print $1}')
[ -n "$id" ] || fail "no account to change"
printf 'utm_source\n' > "$home/rules.txt"
"$bin/lumora-privacy-lists" put QUERY_PARAM "$home/rules.txt" >/dev/null
"$bin/lumora-language-model" configure http://127.0.0.1:9/v1 small-model >/dev/null

failures=0
# program | arguments | what its message says
while IFS='|' read -r program arguments says; do
  [ -n "$program" ] || continue
  status=0
  # shellcheck disable=SC2086  # the arguments are words
  timeout 20 "$bin/$program" $arguments </dev/zero >/dev/null 2>"$home/err" || status=$?
  if [ "$status" = 0 ] || [ "$status" = 124 ]; then
    echo "FAIL: $program $arguments: status $status (124: still reading after 20 s)" >&2
    failures=$((failures + 1))
  elif ! grep -q "$says" "$home/err"; then
    echo "FAIL: $program $arguments: the message does not say '$says': $(head -c 300 "$home/err")" >&2
    failures=$((failures + 1))
  fi
done <<CASES
lumora-passwords|add z.example u|the password is longer than 4096 bytes
lumora-passwords|change $id --password|the password is longer than 4096 bytes
lumora-one-time-codes|message|standard input holds more than
lumora-one-time-codes|mail|standard input holds more than
lumora-privacy-lists|clean-url|a line of standard input is longer than
lumora-bookmarks|set-device-token|a line of standard input is longer than
lumora-language-model|set-api-key|a line of standard input is longer than
Corvane|set-device-token|a line of standard input is longer than
LumoraLaunchAgent|set-device-token|a line of standard input is longer than
CASES
[ "$failures" = 0 ] || exit 1
echo ok
