# Sourced by the password change tests; each needs $home (the test's folder) and fail().

# The person's phone: the code the site writes to $home/code arrives as a text message (a
# site that is no secure origin gets a message naming no site). Waits $2 seconds at the most.
# Sets phone_pid.
#   start_phone ONE-TIME-CODES SECONDS
start_phone() {
  ( code=$(timeout "$2" head -n 1 "$home/code") && printf 'Your verification code is %s.\n' "$code" > "$home/message" &&
    "$1" message --handle +15550100 < "$home/message" >/dev/null ) &
  phone_pid=$!
}

# The replay server playing TRANSCRIPT, made the configured model. Sets replay_pid.
#   start_replay_model REPLAY-SERVER LANGUAGE-MODEL TRANSCRIPT
start_replay_model() {
  "$1" "$3" "$home/model-port" 2> "$home/replay-err" &
  replay_pid=$!
  # The server writes its port once it listens (20 seconds at the most).
  i=0
  while [ ! -s "$home/model-port" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  model_port=$(cat "$home/model-port" 2>/dev/null)
  [ -n "$model_port" ] || fail "the replay server did not start: $(cat "$home/replay-err")"
  "$2" configure "http://127.0.0.1:$model_port/v1" replayed-model >/dev/null || fail "the model was not configured"
}

# Stops the replay server; fails unless it played every turn.
stop_replay_model() {
  kill "$replay_pid"
  wait "$replay_pid" || fail "the replay server did not play every turn: $(cat "$home/replay-err")"
  replay_pid=""
}
