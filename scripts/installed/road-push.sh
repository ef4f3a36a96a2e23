#!/bin/sh
# The sync service and the launch agent of the prefix deliver a change by a push: a laptop and
# a desktop, each its own home and folder of local service sockets, each run both; a bookmark
# added on the laptop reaches the desktop's bookmarks without a sync command there. (Not in an
# installation the user owns, whose manifests do not count: there the launch agent refuses
# the sync services and the sync service the bookmarks command, and the change travels by each
# side's own sync.)
. "$(dirname "$0")/common.sh"
for d in laptop desktop; do
  run nimbrad add-device --storage "$records" --account alice --device $d >"$work/$d.token" || fail "nimbrad add-device $d"
done
serve_records
for d in laptop desktop; do
  sync_settings $d
  for program in Corvane LumoraLaunchAgent lumora-bookmarks; do
    device $d "$program" set-device-token <"$work/$d.token" || fail "$program set-device-token on $d"
  done
  background $d LumoraLaunchAgent
done
# Each service finds its device's agent running (an agent it started itself would log elsewhere).
for d in laptop desktop; do
  wait_for 30 "the launch agent of $d did not listen" test -S "$work/$d/run/lumora/com.zantic.LumoraLaunchAgent"
  background $d Corvane
done
if [ -g "$prefix/bin/Corvane" ] || [ "$(id -u)" -eq 0 ]; then
  # Both services have synced once and asked their agents for pushes.
  for d in laptop desktop; do
    wait_for 30 "the sync service of $d did not register for pushes" \
      grep -q 'registered .* topics as enabled' "$work/$d-LumoraLaunchAgent.log"
    wait_for 30 "the sync service of $d did not sync" grep -q 'bookmark sync finished' "$work/$d-Corvane.log"
  done
  device laptop lumora-bookmarks add-bookmark "" Docs https://docs.example/ >"$work/add.txt" 2>&1 \
    || fail "lumora-bookmarks add-bookmark on the laptop: $(cat "$work/add.txt")"
  ! grep -q 'was not told' "$work/add.txt" || fail "the laptop's sync service was not told: $(cat "$work/add.txt")"
  i=0
  until device desktop lumora-bookmarks list 2>/dev/null | grep -q Docs; do
    i=$((i + 1))
    [ $i -lt 60 ] || fail "the bookmark did not reach the desktop by a push (logs: $(tail -n 5 "$work"/*-Corvane.log "$work"/*-LumoraLaunchAgent.log))"
    sleep 0.5
  done
  grep -q 'Push notification .* received' "$work/desktop-Corvane.log" \
    || fail "the desktop's sync service has the bookmark, but not by a push"
else
  # An installation of the user's own (a developer's run): its manifests do not count, so the
  # launch agent must ignore the sync services' registrations and the sync service the
  # bookmarks command; the change goes out and comes in by each side's own sync.
  wait_for 30 "the launch agent took a registration from a program of an installation the user owns" \
    grep -q 'which is no client of the launch agent' "$work/laptop-LumoraLaunchAgent.log"
  device laptop lumora-bookmarks add-bookmark "" Docs https://docs.example/ >/dev/null 2>&1 \
    || fail "lumora-bookmarks add-bookmark on the laptop"
  wait_for 20 "the sync service took a call from a program of an installation the user owns" \
    grep -q 'Rejecting IPC connection .*Missing entitlement' "$work/laptop-Corvane.log"
  device laptop lumora-bookmarks sync >/dev/null 2>&1 || fail "lumora-bookmarks sync on the laptop"
  device desktop lumora-bookmarks sync >/dev/null 2>&1 || fail "lumora-bookmarks sync on the desktop"
  device desktop lumora-bookmarks list | grep -q Docs || fail "the bookmark did not reach the desktop"
fi
echo ok
