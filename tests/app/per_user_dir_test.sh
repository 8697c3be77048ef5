#!/usr/bin/env bash
# Installed starts run in the launcher's per-user folder; a terminal start keeps its working
# directory. The launcher's screenshot mode writes into a relative folder ("."), which shows where
# the process stood once the window was up.
#   per_user_dir_test.sh LAUNCHER
set -euo pipefail
LAUNCHER=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen LORVANE_SCREENSHOT_DIR=.
unset XDG_DATA_HOME LORVANE_PER_USER_DIR

run() { # HOME, working directory, arguments...
    local home=$1 dir=$2
    shift 2
    (cd "$dir" && HOME="$home" timeout 60 "$LAUNCHER" "$@" >"$WORK/out.txt" 2>&1)
}

# The desktop's start: the flag, from a folder the player cannot write (here: one we watch).
home="$WORK/home 한글"
mkdir -p "$home" "$WORK/start"
run "$home" "$WORK/start" --per-user-dir
test -f "$home/.local/share/lorvane-launcher/home.png" || { echo "per-user folder not entered"; cat "$WORK/out.txt"; exit 1; }
test ! -e "$WORK/start/home.png" || { echo "wrote into the start folder"; exit 1; }

# XDG_DATA_HOME, when set, holds the folder.
XDG_DATA_HOME="$WORK/xdg" run "$home" "$WORK/start" --per-user-dir
test -f "$WORK/xdg/lorvane-launcher/home.png" || { echo "XDG_DATA_HOME not used"; exit 1; }

# The macOS bundle's way: the variable instead of the flag.
rm -rf "$home/.local"
LORVANE_PER_USER_DIR=1 run "$home" "$WORK/start"
test -f "$home/.local/share/lorvane-launcher/home.png" || { echo "LORVANE_PER_USER_DIR=1 ignored"; exit 1; }

# A terminal start keeps its working directory.
rm -rf "$home/.local"
run "$home" "$WORK/start"
test -f "$WORK/start/home.png" || { echo "terminal start left its working directory"; exit 1; }
test ! -e "$home/.local/share/lorvane-launcher" || { echo "terminal start made the per-user folder"; exit 1; }

# A per-user folder that cannot be made refuses the start with a Korean reason naming it.
blocked="$WORK/blocked"
mkdir -p "$blocked/.local/share"
touch "$blocked/.local/share/lorvane-launcher" # a file where the folder belongs
export QT_QPA_PLATFORM=offscreen
if (cd "$WORK/start" && HOME="$blocked" timeout 5 "$LAUNCHER" --per-user-dir >"$WORK/out.txt" 2>&1); then
    echo "started without its per-user folder"; exit 1
fi
grep -q "런처 작업 폴더(.*lorvane-launcher)를 만들거나 열 수 없습니다" "$WORK/out.txt" || { cat "$WORK/out.txt"; exit 1; }
echo "per-user folder: installed starts enter it, terminal starts keep theirs"
