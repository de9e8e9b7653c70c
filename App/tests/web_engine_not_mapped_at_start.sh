#!/bin/sh
# Starts the app (offscreen, no engine, a throwaway HOME), waits until its
# window is up, and fails when the web engine's libraries are mapped into it:
# they belong to the HTML preview and load with the first HTML page only.
#   web_engine_not_mapped_at_start.sh <path of Mirel>
set -u
app="$1"
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
  QT_QPA_PLATFORM=offscreen MIREL_DISABLE_AUTOCONNECT=1
"$app" >"$home/out.log" 2>&1 &
pid=$!
# The window's scene is drawn once the Quick libraries and the views are in.
for _ in $(seq 1 100); do
  if grep -q "libQt6QuickControls2" "/proc/$pid/maps" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the app ended early:"; cat "$home/out.log"; exit 1
fi
if ! grep -q "libQt6Quick" "/proc/$pid/maps"; then
  echo "the app's window did not come up"; exit 1
fi
if grep "libQt6WebEngine" "/proc/$pid/maps"; then
  echo "the web engine is mapped before any HTML preview"; exit 1
fi
echo "no web engine library mapped"
