#!/usr/bin/env bash
# The system's main job on one machine: set-up and build, pack the sample skin,
# make a release of a small game client with the release tool, publish it and
# a news page with nginx on loopback, and let the updater bring a stale copy of
# the client up to date. With a display the updater's window shows there and
# the player closes it; without one it runs on a virtual X server, a
# screenshot is saved, and the window is closed once the run has ended.
#
#   ./run.sh            the above, in out/demo (made anew each time)
#   ./run.sh IN OUT     packs the skin folder IN into the folder OUT (Fardle)
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$(pwd -P)"
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ $# -gt 0 ]; then
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target Fardle >/dev/null
  exec "$BUILD_DIR/Fardle" "$@"
fi

cmake --build "$BUILD_DIR" -j "$(nproc)" --target Fardle sample_skin make_release QyUpdater >/dev/null
BUILD="$(cd "$BUILD_DIR" && pwd -P)"
DEMO="$ROOT/out/demo"
UPDATER_NAME="QeUpdater.exe"
RUN_LIMIT="${RUN_LIMIT:-120}"

say() { echo "run: $*"; }

# ---- the sample skin ----
mkdir -p out/skin
"$BUILD/Fardle" "$BUILD/sample-skin" out/skin
say "packed the sample skin into out/skin: $(ls out/skin | tr '\n' ' ')"

# ---- a small game client ----
rm -rf "$DEMO"
mkdir -p "$DEMO"/{game,updates,client,news,nginx,config}
# Deterministic bytes of a given size, different for each seed.
filler() { (yes "$2" || true) | head -c "$1"; }
make_game() {
  local game="$1"
  mkdir -p "$game/system" "$game/data/maps" "$game/data/music"
  printf '#!/bin/sh\necho "The game would start here."\n' >"$game/system/game.exe"
  chmod 755 "$game/system/game.exe"
  filler 300000 "engine library" >"$game/system/engine.dll"
  filler 20000 "forest: trees, paths, a river" >"$game/data/maps/forest.map"
  filler 30000 "desert: dunes and an oasis" >"$game/data/maps/desert.map"
  filler 1000000 "theme music" >"$game/data/music/theme.ogg"
  printf 'Sample game client.\r\n' >"$game/readme.txt"
}
make_game "$DEMO/game"
cat >"$DEMO/news/index.html" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>News</title>
<style>body { background: #203040; color: #f0f0f0; font: 13px sans-serif; margin: 8px; }</style>
</head><body><h3>Patch day</h3><p>A new map, a new theme, and the engine updated.</p></body></html>
EOF

# ---- the mirror ----
UPDATER_PID=""
XVFB_PID=""
cleanup() {
  if [ -n "$UPDATER_PID" ]; then kill -TERM "$UPDATER_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill -TERM "$XVFB_PID" 2>/dev/null || true; fi
  bash "$ROOT/scripts/nginx_mirror.sh" stop "$DEMO/nginx" || true
}
trap cleanup EXIT
PORT="$(bash scripts/nginx_mirror.sh start "$DEMO/nginx" "$DEMO/updates" "$DEMO/news")"
MIRROR="http://127.0.0.1:$PORT/"
say "nginx serves $DEMO/updates at $MIRROR and the news page at ${MIRROR}news/"

# ---- the release ----
"$BUILD/make_release" --source "$DEMO/game" --updates "$DEMO/updates" --client "$DEMO/client" \
  --updater "$BUILD/QyUpdater" --skin "$ROOT/out/skin/skin.skn" --client-name "$UPDATER_NAME" \
  --news-url "${MIRROR}news/" --mirror "$MIRROR=Loopback mirror" --run-custom 'system\game.exe' \
  --critical system/engine.dll >"$DEMO/release.log" 2>&1 || {
  cat "$DEMO/release.log" >&2
  exit 1
}
say "made the release: $(cd "$DEMO/updates" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"

# ---- the player's stale copy ----
PLAYER="$DEMO/player"
mkdir -p "$PLAYER"
cp -a "$DEMO/game/." "$PLAYER/"
cp -a "$DEMO/client/." "$PLAYER/"
rm "$PLAYER/data/music/theme.ogg"
filler 20000 "forest of an older release" >"$PLAYER/data/maps/forest.map"
filler 300000 "engine library, older" >"$PLAYER/system/engine.dll"
(cd "$PLAYER" && find . -type f -exec md5sum {} + | sort -k2) >"$DEMO/before.md5"
say "the player's copy in $PLAYER misses data/music/theme.ogg and has older" \
  "data/maps/forest.map and system/engine.dll"

# ---- the updater ----
# The demo keeps the updater's per-user state out of the user's own settings.
export XDG_CONFIG_HOME="$DEMO/config"
# WebEngine's sandbox cannot run as root; only then is it switched off.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
unset QT_QPA_PLATFORM
# WebEngine's dump of its start-up parameters would bury the status lines.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"
HEADLESS=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  HEADLESS=1
  exec 5>"$DEMO/xvfb.display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$DEMO/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 5>&-
  for _ in $(seq 1 100); do [ -s "$DEMO/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$DEMO/xvfb.display" ] || { say "Xvfb did not start"; cat "$DEMO/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$DEMO/xvfb.display")"
  mkdir -p -m 0700 "$DEMO/runtime"
  export XDG_RUNTIME_DIR="$DEMO/runtime"
  say "no display: the updater runs on the virtual X server $DISPLAY"
fi

STATUS_LOG="$DEMO/status.log"
: >"$STATUS_LOG"
(cd "$PLAYER" && exec "./$UPDATER_NAME") 2>"$STATUS_LOG" &
UPDATER_PID=$!
say "started $PLAYER/$UPDATER_NAME; its status lines:"
tail -n +1 -f "$STATUS_LOG" --pid "$UPDATER_PID" | sed -u 's/^/  | /' &
TAIL_PID=$!

run_ended() {
  grep -q -x -e "All the files have been updated" -e "Update Failed" "$STATUS_LOG"
}

if [ $HEADLESS -eq 1 ]; then
  for _ in $(seq 1 $((RUN_LIMIT * 10))); do
    run_ended && break
    kill -0 "$UPDATER_PID" 2>/dev/null || break
    sleep 0.1
  done
  run_ended || say "the run did not end within $RUN_LIMIT s"
  # The news page and the last status line are drawn a moment later.
  sleep 3
  import -window root -display "$DISPLAY" "$DEMO/screenshot.png"
  say "saved a screenshot of the window in $DEMO/screenshot.png"
  kill -TERM "$UPDATER_PID" 2>/dev/null || true
fi
wait "$UPDATER_PID" || true
UPDATER_PID=""
wait "$TAIL_PID" 2>/dev/null || true

# ---- what was updated ----
(cd "$PLAYER" && find . -type f -exec md5sum {} + | sort -k2) >"$DEMO/after.md5"
say "what the run changed in the player's copy:"
join -1 2 -2 2 -a 2 -e missing -o '0,1.1,2.1' <(sort -k2 "$DEMO/before.md5") <(sort -k2 "$DEMO/after.md5") |
  while read -r file before after; do
    [ "$before" = "$after" ] && continue
    name="${file#./}"
    if [ ! -f "$DEMO/game/$name" ] && [ ! -f "$DEMO/client/$name" ]; then
      verdict="written by the updater itself"
    elif cmp -s "$DEMO/game/$name" "$PLAYER/$name" || cmp -s "$DEMO/client/$name" "$PLAYER/$name"; then
      verdict="now equal to the release"
    else
      verdict="differs from the release"
    fi
    if [ "$before" = missing ]; then echo "  added    $name ($verdict)"; else echo "  replaced $name ($verdict)"; fi
  done
stale=0
for file in system/engine.dll data/maps/forest.map data/music/theme.ogg; do
  cmp -s "$DEMO/game/$file" "$PLAYER/$file" || stale=1
done
if [ $stale -eq 0 ]; then say "the player's copy is up to date"; else say "the player's copy is still stale"; exit 1; fi
