#!/usr/bin/env bash
# The launcher under a real X server (its own Xvfb, no window manager): with the "입력 오류" box
# open, the window's close button (the window manager's close request) still ends the program, and
# the box goes with it.
#   close_with_box_test.sh LAUNCHER X11_WINDOW_TOOL
set -euo pipefail
if [ -z "${CLOSE_WITH_BOX_INSIDE:-}" ]; then
    CLOSE_WITH_BOX_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
LAUNCHER=$1
TOOL=$2
WORK=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset LORVANE_PER_USER_DIR
(cd "$WORK" && exec "$LAUNCHER" >"$WORK/out.txt" 2>&1) &
pid=$!

window=$("$TOOL" wait "Lorvane Minecraft Launcher") || { echo "no window"; cat "$WORK/out.txt"; exit 1; }
# "게임 실행" with both fields empty opens the warning box. The window's layout is fixed: the
# button sits near the bottom of the login card.
box=
for _ in 1 2 3; do
    "$TOOL" click "$window" 775 495
    if box=$("$TOOL" wait "입력 오류"); then break; fi
done
[ -n "$box" ] || { echo "the warning box did not open"; exit 1; }

"$TOOL" close "$window"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    if "$TOOL" shown "입력 오류"; then echo "the box is still open"; fi
    echo "the launcher did not end when its window was closed with the box open"
    exit 1
fi
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$WORK/out.txt"; exit 1; }
echo "closing the window with a box open ends the launcher"
