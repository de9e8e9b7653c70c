#!/bin/sh
# Starts the app (offscreen, a throwaway HOME) with its default engine, ends
# it as a user or the system would, and fails when the engine outlives it.
#   engine_ends_with_the_app.sh <path of Mirel> <path of mirel-server> <how>
# <how>: "term" (SIGTERM to the app, which then quits as closing its window
# does), "kill" (SIGKILL: the engine notices its parent is gone) or "hung"
# (the engine is stopped first, so it answers nothing, then SIGTERM to the
# app: the quit must end it all the same).
set -u
app="$1"
server="$2"
how="$3"
home=$(mktemp -d)
pid=""
engine=""
engine_start=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  [ -n "$engine" ] && [ "$(cut -d' ' -f22 "/proc/$engine/stat" 2>/dev/null)" = "$engine_start" ] &&
    kill -KILL "$engine" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
  QT_QPA_PLATFORM=offscreen MIREL_SERVER_PATH="$server" MIREL_NODE_SERVER_PATH="$home/absent.mjs" \
  MIREL_DISABLE_STATE_PERSISTENCE=1
unset MIREL_DISABLE_AUTOCONNECT
"$app" >"$home/out.log" 2>&1 &
pid=$!
# The engine is the app's child once its socket is there.
for _ in $(seq 1 300); do
  engine=$(pgrep -P "$pid" 2>/dev/null | head -n 1)
  if [ -n "$engine" ] && ls "$home/run/mirel/"*.sock >/dev/null 2>&1; then
    break
  fi
  engine=""
  sleep 0.1
done
if [ -z "$engine" ]; then
  echo "the app started no engine:"; cat "$home/out.log"; exit 1
fi
engine_start=$(cut -d' ' -f22 "/proc/$engine/stat" 2>/dev/null)
case "$how" in
  term) kill -TERM "$pid" ;;
  kill) kill -KILL "$pid" ;;
  hung) kill -STOP "$engine"; kill -TERM "$pid" ;;
  *) echo "unknown way to end the app: $how"; exit 2 ;;
esac
# A quit that never ends is a failure, not a test that hangs. The app is
# waited for as this shell's child: its number cannot be given to another
# process before that wait, while numbers read from /proc can (the shell may
# reap it at any time, and a busy machine soon hands its number out again).
# (The watchdog sleeps in short steps so that none of its sleeps outlives it.)
( i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  : >"$home/app-timed-out"; kill -KILL "$pid" 2>/dev/null ) &
watchdog=$!
wait "$pid" 2>/dev/null
kill "$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null
pid=""
if [ -e "$home/app-timed-out" ]; then
  echo "the app did not end ($how)"; exit 1
fi
# The engine is no child of this shell: it is told from a later process
# with its number by the start time it had.
engine_alive() {
  [ "$(cut -d' ' -f22 "/proc/$engine/stat" 2>/dev/null)" = "$engine_start" ] &&
    ! grep -q '^State:[[:space:]]*Z' "/proc/$engine/status" 2>/dev/null
}
for _ in $(seq 1 100); do
  if ! engine_alive; then
    echo "the engine ended with the app ($how)"
    engine=""
    exit 0
  fi
  sleep 0.1
done
echo "the engine $engine outlived the app ($how)"
exit 1
