#!/bin/sh
# Ctrl+C in the terminal the browser was started from, without a window and with one (on a
# private X server, when Xvfb is installed): the terminal signals the whole foreground process
# group; the browser closes its engine, which records a clean exit in its profile, and no engine
# process is left behind. A browser killed outright leaves no engine either.
set -u
browser="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
command -v setsid >/dev/null 2>&1 || { echo "setsid is not installed: skipped"; exit 77; }
xvfb_pid=
browser_pid=
cleanup() {
  [ -n "$browser_pid" ] && kill -KILL "-$browser_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${silent_server_pid:-}" ] && kill "$silent_server_pid" 2>/dev/null
  rm -rf "$work"
}
# A loopback server that never answers, so the browser is still busy with its page when the
# signal comes; its first request, which the engine makes once it runs, is noted in "asked".
. "$(dirname "$0")/silent-server.sh"
trap cleanup EXIT
silent_server "$work/port" "$work/asked"
port="$silent_port"

# The engine processes still running on `profile`'s data.
engines() { pgrep -f -- "--user-data-dir=$1/WebsiteData" ; }

# interrupt NAME PROFILE OPTION HOW: runs the browser with OPTION as a terminal's foreground
# process group and, once its page has been asked for, interrupts the group as Ctrl+C does (HOW
# "ctrl-c") or kills the browser alone ("kill"); then checks what it left.
interrupt() {
  name="$1" profile="$2" option="$3" how="$4"
  rm -f "$work/asked"
  setsid "$browser" --profile "$profile" "$option" "http://127.0.0.1:$port/" >"$work/$name.out" 2>&1 &
  browser_pid=$!
  tries=0
  until [ -e "$work/asked" ]; do
    kill -0 "$browser_pid" 2>/dev/null || { wait "$browser_pid"; status=$?; [ "$status" -eq 77 ] && exit 77
                                            echo "$name: the browser ended before asking for its page ($status): $(cat "$work/$name.out")"; exit 1; }
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || { echo "$name: the page was never asked for"; exit 1; }
    sleep 0.1
  done
  # Only the browser is in the terminal's foreground group: the engine must not get Ctrl+C
  # itself and die in the middle of its own shutdown.
  for engine in $(engines "$profile"); do
    [ "$(ps -o pgid= -p "$engine" | tr -d ' ')" != "$browser_pid" ] || { echo "$name: engine process $engine is in the browser's process group"; exit 1; }
  done
  if [ "$how" = kill ]; then kill -KILL "$browser_pid"; else kill -INT "-$browser_pid"; fi
  wait "$browser_pid"
  browser_pid=
  [ "$how" = kill ] || expect_clean_exit
  # The engine's helpers may take a moment to follow it; none stays.
  tries=0
  while left=$(engines "$profile"); do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "$name: engine processes left behind: $left"; kill -KILL $left 2>/dev/null; exit 1; }
    sleep 0.1
  done
}

# The engine's own record of how it ended, in the preferences of its profile.
expect_clean_exit() {
  preferences="$profile/WebsiteData/Default/Preferences"
  [ -f "$preferences" ] || { echo "$name: the engine left no preferences: $(cat "$work/$name.out")"; exit 1; }
  exit_type=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("profile", {}).get("exit_type"))' "$preferences")
  [ "$exit_type" = "Normal" ] || { echo "$name: the engine's exit was recorded as $exit_type: $(cat "$work/$name.out")"; exit 1; }
}

interrupt headless "$work/headless-profile" --headless ctrl-c
interrupt killed "$work/killed-profile" --headless kill
if command -v Xvfb >/dev/null 2>&1; then
  Xvfb -displayfd 3 -screen 0 1280x1000x24 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  tries=0
  until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "Xvfb did not start"; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
  export DISPLAY QT_QPA_PLATFORM
  interrupt window "$work/window-profile" --window ctrl-c
else
  echo "Xvfb is not installed: the window's case is skipped"
fi
exit 0
