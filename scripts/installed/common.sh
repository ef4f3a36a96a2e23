# Sourced by each road (road-*.sh): `. "$(dirname "$0")/common.sh"` with the road's arguments
# PREFIX WORK still in "$@". Gives
#   $prefix, $work (the road's own empty folder), $here (this folder), fail MESSAGE;
#   device NAME PROGRAM [ARG...]: runs PROGRAM (a name under $prefix/bin, or a path) as the
#     device NAME: an environment naming nothing but a home of its own, $work/NAME/home (the
#     XDG folders under it), a private runtime folder $work/NAME/run, and the sanitizers'
#     options of a sanitized build, in the working directory $work; nothing else of the
#     caller's passes (add more by `device NAME /usr/bin/env VAR=VALUE "$prefix/bin/PROGRAM"`);
#   run PROGRAM [ARG...]: the same for the device "main";
#   background NAME PROGRAM [ARG...]: starts `device NAME PROGRAM ARG...` with its output in
#     $work/NAME-PROGRAM.log; it is ended (by its pid) when the road exits, as is every other
#     process of this user running a program of the prefix (services started on demand);
#   wait_for SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds,
#     failing with "WHAT" after SECONDS;
#   free_port: a loopback TCP port nothing listens on now;
#   $records, serve_records, sync_settings DEVICE: the record server's database (in $work);
#     starting the prefix's nimbrad on it on a free loopback port ($port), once it listens;
#     naming that server and the account alice in DEVICE's sync settings.
set -eu
prefix=$(cd "$1" && pwd -P)
work=$(cd "$2" && pwd -P)
here=$(cd "$(dirname "$0")" && pwd -P)
fail() { echo "FAIL: $*" >&2; exit 1; }

_started=
_end_started() {
  # What the road started, and the services started on demand for it: every process of this
  # user running a program of the prefix (no other test runs one of this prefix).
  for p in /proc/[0-9]*; do
    case "$(tr '\0' '\n' 2>/dev/null <"$p/cmdline" | head -n 1)" in
      "$prefix"/bin/*) _started="$_started ${p#/proc/}" ;;
    esac
  done
  for pid in $_started; do kill "$pid" 2>/dev/null || true; done
  # Gone before the road's folder is removed (each exits on the signal; a few seconds at most).
  for pid in $_started; do
    i=0
    while [ -d "/proc/$pid" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    kill -9 "$pid" 2>/dev/null || true
  done
}
trap _end_started EXIT
trap 'exit 1' INT TERM

_sanitizer_options=
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  eval "value=\${$v:-}"
  [ -z "$value" ] || _sanitizer_options="$_sanitizer_options $v=$value"
done

# _device NAME PROGRAM [ARG...]: becomes PROGRAM run as the device NAME (in a subshell).
_device() {
  _home="$work/$1"
  _program="$2"
  shift 2
  case "$_program" in */*) ;; *) _program="$prefix/bin/$_program" ;; esac
  mkdir -p "$_home/home" "$_home/run"
  chmod 700 "$_home/run"
  cd "$work"
  # shellcheck disable=SC2086 # each option is one word
  exec env -i PATH=/usr/bin:/bin HOME="$_home/home" XDG_RUNTIME_DIR="$_home/run" \
    XDG_DATA_HOME="$_home/home/data" XDG_CONFIG_HOME="$_home/home/config" \
    XDG_CACHE_HOME="$_home/home/cache" XDG_STATE_HOME="$_home/home/state" \
    LUMORA_IPC_IDLE_EXIT_SECONDS=30 $_sanitizer_options "$_program" "$@"
}
device() { (_device "$@"); }
run() { (_device main "$@"); }

background() {
  _log="$work/$1-$(basename "$2").log"
  (_device "$@") >"$_log" 2>&1 &
  _started="$_started $!"
}

wait_for() {
  _limit=$(( $1 * 10 ))
  _what="$2"
  shift 2
  _i=0
  until "$@" >/dev/null 2>&1; do
    _i=$((_i + 1))
    [ $_i -lt $_limit ] || fail "$_what (after $((_limit / 10)) s)"
    sleep 0.1
  done
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

records="sqlite:$work/records.db"
serve_records() {
  port=$(free_port)
  background server nimbrad serve --storage "$records" --port "$port"
  wait_for 20 "nimbrad does not listen on port $port" /usr/bin/python3 -c \
    "import socket, sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" "$port"
}
sync_settings() {
  mkdir -p "$work/$1/home/config/lumora"
  echo "{\"server\": \"http://127.0.0.1:$port\", \"account\": \"alice\"}" >"$work/$1/home/config/lumora/SyncService.json"
  # The sync service syncs the account signed in with the account service.
  mkdir -p "$work/$1/home/data/lumora/vendor-accounts"
  echo '{"altDSID": "alice-0001", "primaryEmail": "alice@example.com"}' >"$work/$1/home/data/lumora/vendor-accounts/primary-account.json"
}
