#!/bin/sh
# Starts the app (offscreen, a throwaway HOME) with its engine and checks
# that another process of the same user can read neither the app's memory
# nor its environment: the app holds the engine's launch token and keys.
#   memory_closed_to_other_processes.sh <path of Mirel> <path of mirel-server>
# Run as root, the app and the prying process run as "nobody" (root may
# read any process's memory).
set -u
app="$1"
server="$2"
home=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
as_user=""
if [ "$(id -u)" = 0 ]; then
  if ! command -v setpriv >/dev/null 2>&1; then
    echo "needs setpriv to run as another user"; exit 77
  fi
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups --"
  chown 65534:65534 "$home"
  chmod 755 "$home"
  # A build tree under a folder only root may enter (a private temporary
  # checkout) holds programs the other user cannot start.
  if ! $as_user test -x "$app" || ! $as_user test -x "$server"; then
    echo "the build tree is closed to the user nobody: no other user to run the app as"; exit 77
  fi
fi
$as_user mkdir -m 700 "$home/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
  QT_QPA_PLATFORM=offscreen MIREL_SERVER_PATH="$server" MIREL_NODE_SERVER_PATH="$home/absent.mjs" \
  MIREL_DISABLE_STATE_PERSISTENCE=1
unset MIREL_DISABLE_AUTOCONNECT
$as_user "$app" >"$home/out.log" 2>&1 &
pid=$!
# Once its engine's socket is there, the app holds the launch token.
for _ in $(seq 1 300); do
  if ls "$home/run/mirel/"*.sock >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done
if ! ls "$home/run/mirel/"*.sock >/dev/null 2>&1; then
  echo "the app started no engine:"; cat "$home/out.log"; exit 1
fi
# The app's own pid ($pid may be setpriv's, which execs the app in place).
failed=0
for file in environ mem; do
  if $as_user dd if="/proc/$pid/$file" of=/dev/null bs=4096 count=1 2>/dev/null; then
    echo "another process of the user read /proc/<app>/$file"
    failed=1
  fi
done
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the app ended early:"; cat "$home/out.log"; exit 1
fi
[ "$failed" = 0 ] && echo "the app's memory and environment are closed to other processes"
exit "$failed"
