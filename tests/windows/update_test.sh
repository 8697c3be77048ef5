#!/usr/bin/env bash
# The launcher's own update under Wine, end to end, as a Korean player (code page 949, a user named
# 김철수) meets it, with Xvfb as the display and the stand-in servers on fixed loopback ports:
#   1. makes the community's update key with lorvane-release and builds two installers with it
#      (scripts/package-windows): 0.1.0 and 0.2.0;
#   2. installs 0.1.0 silently: per user, into %LOCALAPPDATA%\Programs, an installer that asks for
#      no administrator;
#   3. publishes a bad release document for each refusal and starts 0.1.0 each time: a 0.2.0 whose
#      package has one byte changed, a 0.2.0 signed with another key, a downgrade, a document
#      without end. Each is refused with its console line, nothing is staged, and 0.1.0 still
#      starts and launches (the first launch installs the game, with "로그인 정보 저장" ticked);
#   4. publishes 0.2.0 properly and starts 0.1.0 once: the launcher stages the verified installer,
#      runs it when its window closes, and the launcher installed is then 0.2.0 (its --version and
#      its file version), with the game directory, the settings and the remembered login kept;
#      0.2.0 started from the Start menu launches with the remembered login and takes no update.
# Logs are kept in $OUT (default $PACKAGE_BUILD_DIR/update-test; the installers' build folder is
# build-windows-update unless PACKAGE_BUILD_DIR names another). Ends with
# "update test: N passed, N failed". Needs root or sudo (packages); no terminal.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
NATIVE=${NATIVE_BUILD_DIR:-build-mingw-native}
TESTS_BUILD=${BUILD_DIR:-build-mingw}
PACKAGE_BUILD=${PACKAGE_BUILD_DIR:-build-windows-update}
OUT=${OUT:-$PACKAGE_BUILD/update-test}
read -r FILES_PORT ACCOUNTS_PORT UPSTREAM_PORT <<<"${LORVANE_UPDATE_TEST_PORTS:-18453 18454 18455}"
exec </dev/null
log() { echo "update test: $*" >&2; }
. scripts/lib/windows-builds.sh

windows_window_test_setup
windows_native_build "$NATIVE" >&2
cmake --build "$NATIVE" --target lorvane-release -j"$JOBS" >&2
RELEASE_TOOL=$ROOT/$NATIVE/bin/lorvane-release
windows_test_build "$TESTS_BUILD" java_standin >&2

start_window_test_work update

log "stand-in servers on ports $FILES_PORT $ACCOUNTS_PORT $UPSTREAM_PORT"
start_standin "$NATIVE" "$WORK" "$ROOT/$TESTS_BUILD/tests/bin/java_standin.exe" \
    "$FILES_PORT" "$ACCOUNTS_PORT" "$UPSTREAM_PORT"
FILES_ORIGIN=$(standin_setting FILE_SERVER_ORIGIN)

# --- 1. the key and the two releases -------------------------------------------------------------
log "the community's update key"
KEY=$WORK/update-key
PUBLIC_KEY=$("$RELEASE_TOOL" keygen "$KEY")
OTHER_KEY=$WORK/other-key
"$RELEASE_TOOL" keygen "$OTHER_KEY" >/dev/null
build_release() { # build_release VERSION: the installer's path
    UPDATE_PUBLIC_KEY=$PUBLIC_KEY LORVANE_VERSION=$1 BUILD_DIR=$PACKAGE_BUILD standin_installer
}
log "the installer of 0.1.0"
V1=$WORK/lorvane-launcher-0.1.0-win64.exe
cp "$(build_release 0.1.0)" "$V1"
log "the installer of 0.2.0"
V2=$WORK/lorvane-launcher-0.2.0-win64.exe
cp "$(build_release 0.2.0)" "$V2"
# A program's version as Windows reads it: the FileVersion string of its version resource.
file_version() { strings -el "$1" | grep -A1 -x FileVersion | tail -n 1; }
check "the installer asks for no administrator (its manifest: asInvoker)" \
    bash -c 'strings "$1" | grep -q "requestedExecutionLevel level=\"asInvoker\""' _ "$V1"

# The file server's folder for the launcher's releases.
RELEASES=$WORK/standin/files/1/lorvane-launcher
mkdir -p "$RELEASES"
cp "$V2" "$RELEASES/lorvane-launcher-0.2.0-win64.exe"
# The same installer with one byte changed in its middle.
cp "$V2" "$RELEASES/lorvane-launcher-0.2.0-win64-tampered.exe"
middle=$(($(stat -c %s "$V2") / 2))
printf '\x5a' | dd of="$RELEASES/lorvane-launcher-0.2.0-win64-tampered.exe" bs=1 seek="$middle" conv=notrunc status=none
cmp -s "$V2" "$RELEASES/lorvane-launcher-0.2.0-win64-tampered.exe" &&
    printf '\xa5' | dd of="$RELEASES/lorvane-launcher-0.2.0-win64-tampered.exe" bs=1 seek="$middle" conv=notrunc status=none
# publish KEY VERSION URL_NAME PACKAGE_FILE: the release document the launcher reads.
publish() {
    rm -f "$RELEASES/release.json"
    "$RELEASE_TOOL" sign "$1" "$2" "$RELEASES/release.json" windows-x64 "$FILES_ORIGIN/1/lorvane-launcher/$3" "$4"
}

# --- 2. 0.1.0 installed --------------------------------------------------------------------------
start_xvfb "$WORK"
log "new Wine prefix for 김철수"
korean_wine_prefix "$WORK/prefix"
korean_player_folders
STAGED="$USER_DIR/updates"
SHORTCUT="$PROFILE/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Lorvane Launcher/Lorvane Launcher.lnk"
log "installing 0.1.0"
wine "$(winepath -w "$V1")" /S
check "0.1.0 is installed in the player's own programs folder" test -f "$INSTALL/bin/lorvane-launcher.exe"
check "with the shortcut in the player's own Start menu" test -f "$SHORTCUT"
check "the installed launcher's file version is 0.1.0" test "$(file_version "$INSTALL/bin/lorvane-launcher.exe")" = 0.1.0

STATUS_LOG=$WORK/status.log
CONSOLE=$WORK/console.log
export LORVANE_STATUS_LOG=$(winepath -w "$STATUS_LOG")
export LORVANE_JAVA_RECORD=$(winepath -w "$WORK/game-args.json")
LORVANE_LINUX_JAVA=$(readlink -f "$(command -v java)")
export LORVANE_LINUX_JAVA
installed_version() { wine "$(winepath -w "$INSTALL/bin/lorvane-launcher.exe")" --version 2>/dev/null | tr -d '\r'; }
check "the installed launcher reports 0.1.0" test "$(installed_version)" = "Lorvane Launcher 0.1.0"

# The installed launcher started as its shortcut starts it, its console kept in CONSOLE.
start_installed() {
    : >"$STATUS_LOG"
    : >"$CONSOLE"
    (cd "$WORK" && wine "$(winepath -w "$INSTALL/bin/lorvane-launcher.exe")" --per-user-dir >>"$CONSOLE" 2>&1 &)
    wait_for_launcher_window || { log "no launcher window"; return 1; }
}
# Nothing in the staging folder, not even what a download leaves while it runs.
staging_empty() { [ -z "$(ls -A "$STAGED" 2>/dev/null)" ]; }
wait_for_line() { # wait_for_line FILE TEXT SECONDS
    for _ in $(seq 1 $(($3 * 2))); do
        grep -qF "$2" "$1" 2>/dev/null && return 0
        sleep 0.5
    done
    return 1
}
GREETING="반갑습니다, Lorvane_Demo님!"
launch_and_close() { # presses 게임 실행 and waits for the greeting; then closes the launcher
    click_in_launcher 770 479 # 게임 실행
    wait_for_line "$STATUS_LOG" "$GREETING" "$1" || true
    grep -qxF "$GREETING" "$STATUS_LOG" && close_launcher_window
}

# --- 3. the refusals -----------------------------------------------------------------------------
REFUSED="업데이트 무시 처리: "
first=1
refusal() { # refusal WHAT REASON: starts 0.1.0 against the document published now
    local what=$1 reason=$2
    log "refusal: $what"
    start_installed
    wait_for_line "$CONSOLE" "$REFUSED" 120 || true
    check "$what: refused on the console" grep -qF "$REFUSED" "$CONSOLE"
    check "$what: for its reason ($reason)" grep -qF "$reason" "$CONSOLE"
    check "$what: nothing is staged" staging_empty
    if [ "$first" = 1 ]; then
        # The first launch installs the game and remembers the login.
        click_in_launcher 770 147 # 이메일
        xdotool type --delay 20 demo@lorvane.test
        click_in_launcher 770 207 # 비밀번호
        xdotool type --delay 20 lorvane-demo
        click_in_launcher 655 257 # 로그인 정보 저장
        first=0
        check "$what: 0.1.0 still launches" launch_and_close 600
        # Now and then Wine drops a click: the box is ticked once more and the launch, which saves
        # the settings, repeated.
        if ! grep -q '"remember_me": true' "$GAME_DIR/launcher_settings.json"; then
            log "the login was not remembered; ticking the box again"
            start_installed
            click_in_launcher 655 257
            launch_and_close 120 || true
        fi
    else
        check "$what: 0.1.0 still launches" launch_and_close 120
    fi
    cp "$CONSOLE" "$OUT/console-$(tr ' ' '-' <<<"$what").log"
    check "$what: the installed launcher is still 0.1.0" test "$(installed_version)" = "Lorvane Launcher 0.1.0"
}

publish "$KEY" 0.2.0 lorvane-launcher-0.2.0-win64-tampered.exe "$V2"
refusal "a package with one byte changed" "SHA-256"
publish "$OTHER_KEY" 0.2.0 lorvane-launcher-0.2.0-win64.exe "$V2"
refusal "a document signed with another key" "서명"
publish "$KEY" 0.0.9 lorvane-launcher-0.1.0-win64.exe "$V1"
refusal "a downgrade" "새 버전이 아닙니다"
# Far beyond any bound (64 MiB): the launcher stops reading at its limit of 64 KiB.
rm -f "$RELEASES/release.json"
head -c $((64 * 1024 * 1024)) /dev/zero | tr '\0' '{' >"$RELEASES/release.json"
refusal "a document without end" "릴리스 문서를 받지 못했습니다"
check "the remembered login was kept" grep -q '"remember_me": true' "$GAME_DIR/launcher_settings.json"

# --- 4. the update ------------------------------------------------------------------------------
log "publishing 0.2.0"
publish "$KEY" 0.2.0 lorvane-launcher-0.2.0-win64.exe "$V2"
cp "$GAME_DIR/launcher_settings.json" "$WORK/settings-before.json"
start_installed
wait_for_line "$CONSOLE" "업데이트 0.2.0 준비 완료" 300 || true
check "0.1.0 staged the verified 0.2.0 installer" cmp -s "$V2" "$STAGED/lorvane-launcher-0.2.0-update.exe"
check "the window closes as always" close_launcher_window
# The installer runs on after the launcher has ended.
for _ in $(seq 1 300); do
    [ "$(installed_version)" = "Lorvane Launcher 0.2.0" ] && break
    sleep 1
done
cp "$CONSOLE" "$OUT/console-update.log"
check "after one start of 0.1.0 the installed launcher is 0.2.0" test "$(installed_version)" = "Lorvane Launcher 0.2.0"
check "its file version is 0.2.0" test "$(file_version "$INSTALL/bin/lorvane-launcher.exe")" = 0.2.0
check "in the same folder, with the one shortcut" test -f "$SHORTCUT"
check "the game directory is kept" test -f "$GAME_DIR/versions/1.20.1/1.20.1.json"
check "the settings are kept" cmp -s "$WORK/settings-before.json" "$GAME_DIR/launcher_settings.json"
wineserver -k 2>/dev/null || true
wineserver -w
check "the remembered login is kept in Credential Manager" \
    grep -qF 'Lorvane Minecraft Launcher/remembered-password' "$WINEPREFIX/user.reg"
# The installed programs' list as Wine's registry keeps it (backslashes doubled).
uninstall_entries() { cat "$WINEPREFIX"/*.reg | grep -cF 'CurrentVersion\\Uninstall\\Lorvane' || true; }
check "one entry in the installed programs' list" test "$(uninstall_entries)" -eq 1
check "which names 0.2.0" grep -qF '"DisplayVersion"="0.2.0"' "$WINEPREFIX/user.reg"

log "starting 0.2.0 from the Start menu"
: >"$STATUS_LOG"
(cd "$WORK" && wine start /unix "$SHORTCUT" >>"$WORK/launcher.log" 2>&1)
wait_for_launcher_window
sleep 5 # its own look at the release document
check "0.2.0 launches with the remembered login" launch_and_close 120
check "and left no installer staged" staging_empty

checks_summary "update test"
