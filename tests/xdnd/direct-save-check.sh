#!/bin/bash
# A manual check of files dragged out of the list and folders out of the tree on a real X
# server: Xvfb, the demo server, the client connected to it, and xdnd-target playing the
# file manager. The pointer (xdotool) drags readme.txt from the list onto the target three
# times:
#   1. a target that takes direct saves into a folder: "S", and the file arrives there
#      through the queue, equal to the server's;
#   2. a target that takes text alone: it gets the ftp:// address, without a password;
#   3. a direct save into a folder that does not exist: "F", and no file anywhere;
# then the folder pub from the tree twice:
#   4. direct save: "S", and the folder arrives with everything below it, equal to the
#      server's (the screenshot shows the tree and the list still on the server's root);
#   5. text alone: the folder's ftp:// address.
# Prints each result and leaves screenshots of the window after the first drop of a file
# and of the folder in OUT_DIR (default: a temporary folder, printed). Exit status 0 when
# all hold.
#
#   tests/xdnd/direct-save-check.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
state=$(mktemp -d)
out=${2:-$state}
mkdir -p "$out"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target tarnwick-client xdnd-target >/dev/null

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/demo-server.sh" stop "$state/demo" || true
  [ "$out" = "$state" ] || rm -rf "$state"
}
trap cleanup EXIT

"$root/scripts/demo-server.sh" start "$state/demo" >/dev/null
# shellcheck disable=SC1091
. "$state/demo/demo.env"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" 2>"$state/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$state/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$state/display")"
export XDG_CONFIG_HOME="$state/config" XDG_DATA_HOME="$state/data" XDG_RUNTIME_DIR="$state/run"
mkdir -p "$XDG_RUNTIME_DIR" "$state/desk" && chmod 700 "$XDG_RUNTIME_DIR"

"$build/mainwindow/tarnwick-client" "ftp://127.0.0.1:$DEMO_PORT" >"$state/client.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Tarnwick" | head -1)
# The address given opens the Connect dialog at start, its focus on OK.
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name "Connect to" | head -1)
xdotool windowfocus --sync "$dialog"
xdotool key Return
sleep 2
xdotool key alt+o   # "Trust Once" for the demo server's certificate made at its start
sleep 2             # loopback: the first listing is there by now
eval "$(xdotool getwindowgeometry --shell "$window")"
# readme.txt is the first row of the report view; pub the third folder below the root in
# the tree.
row_x=$((X + 180)) row_y=$((Y + 101))
node_x=$((X + 77)) node_y=$((Y + 134))

# drag TARGET_ARGS...: starts xdnd-target, drags the row at row_x,row_y onto it, prints
# what it said.
drag() {
  "$build/tests/xdnd/xdnd-target" 700 100 "$@" >"$state/target.log" 2>&1 &
  local target=$!
  for _ in $(seq 1 50); do grep -q ready "$state/target.log" && break; sleep 0.1; done
  xdotool mousemove "$row_x" "$row_y" mousedown 1 sleep 0.2 mousemove $((row_x + 15)) $((row_y + 5)) sleep 0.2 \
    mousemove $((row_x + 45)) $((row_y + 10)) sleep 0.3 mousemove 800 200 sleep 0.3 mousemove 850 250 sleep 0.5 mouseup 1
  for _ in $(seq 1 100); do [ -e "/proc/$target" ] || break; sleep 0.1; done
  kill "$target" 2>/dev/null || true
  cat "$state/target.log"
}

ok=1
echo "1. direct save into a folder"
result=$(drag "$state/desk")
echo "$result"
for _ in $(seq 1 100); do [ -e "$state/desk/readme.txt" ] && break; sleep 0.1; done
if grep -qx "answer S" <<<"$result" && cmp -s "$state/desk/readme.txt" "$DEMO_ROOT/readme.txt"; then
  echo "   ok: readme.txt arrived, equal to the server's"
else
  echo "   FAILED"; ok=0
fi
sleep 1   # the queue pane shows the finished row
import -window "$window" -depth 8 "$out/drag-out.png" && echo "   screenshot: $out/drag-out.png"

echo "2. a target that takes text alone"
result=$(drag --text)
echo "$result"
if grep -qx "text: ftp://127.0.0.1:$DEMO_PORT/readme.txt" <<<"$result"; then echo "   ok"; else echo "   FAILED"; ok=0; fi

echo "3. direct save into a folder that does not exist"
result=$(drag "$state/nowhere")
echo "$result"
sleep 1
if grep -qx "answer F" <<<"$result" && [ ! -e "$state/nowhere" ]; then echo "   ok"; else echo "   FAILED"; ok=0; fi

row_x=$node_x row_y=$node_y
echo "4. the folder pub from the tree, direct save into a folder"
result=$(drag "$state/desk")
echo "$result"
for _ in $(seq 1 100); do diff -r "$state/desk/pub" "$DEMO_ROOT/pub" >/dev/null 2>&1 && break; sleep 0.1; done
if grep -qx "offered pub" <<<"$result" && grep -qx "answer S" <<<"$result" &&
  diff -r "$state/desk/pub" "$DEMO_ROOT/pub" >/dev/null; then
  echo "   ok: pub arrived with everything below it, equal to the server's"
else
  echo "   FAILED"; ok=0
fi
sleep 1
import -window "$window" -depth 8 "$out/drag-folder-out.png" && echo "   screenshot: $out/drag-folder-out.png"

echo "5. the folder, to a target that takes text alone"
result=$(drag --text)
echo "$result"
if grep -qx "text: ftp://127.0.0.1:$DEMO_PORT/pub" <<<"$result"; then echo "   ok"; else echo "   FAILED"; ok=0; fi

[ "$ok" -eq 1 ] && echo "all held" || echo "some FAILED"
[ "$ok" -eq 1 ]
