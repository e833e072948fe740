# Sourced by the window tests' sessions inside the X server.
# await_window PID STDOUT STDERR waits up to ten seconds (window_wait_tenths tenths of a second
# when set) for the program's window and sets
# `windows` to its ids. When none appears it says so, whether the program had exited and with
# what status (a program still running is stopped), and what it wrote on stdout and on stderr,
# and returns 1.
await_window() {
  local pid=$1 out=$2 err=$3 status
  windows=
  for _ in $(seq "${window_wait_tenths:-100}"); do
    windows=$(xdotool search --name '^Ostrel64$' 2>/dev/null || true)
    [[ -n $windows ]] && return 0
    sleep 0.1
  done
  echo "no window appeared"
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program was still running"
    kill "$pid"
    wait "$pid" 2>/dev/null
  else
    status=0
    wait "$pid" || status=$?
    echo "the program had exited with status $status"
  fi
  echo "its stdout:"
  sed 's/^/  | /' "$out"
  echo "its stderr:"
  sed 's/^/  | /' "$err"
  return 1
}
