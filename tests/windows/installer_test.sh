#!/usr/bin/env bash
# The Windows installer as a Korean player meets it, under Wine (code page 949, a user named 김철수)
# with Xvfb as the display. Builds the installer with scripts/package-windows for the stand-in
# servers (on fixed loopback ports, since a release build names its servers), then:
#   1. installs it silently, per user into %LOCALAPPDATA%\Programs, and checks what it put there:
#      the launcher, Qt's DLLs and platform plugin, nothing that needs a DLL Windows lacks, the shortcut;
#      that no program or DLL names a path of the build machine and each is hardened;
#   2. starts the launcher through that shortcut and takes a picture of its 950x650 window;
#   3. signs in through the window itself (clicks and keys sent to it with xdotool), with "로그인
#      정보 저장" ticked, and presses "게임 실행": the launch installs 1.20.1 and Forge into
#      %APPDATA%\.minecraft_custom (Forge's processors on this machine's JDK), fetches the mods and
#      the agent, and starts the game (the Java stand-in), ending in the greeting;
#   4. checks what Windows' Credential Manager and the settings file keep of the login;
#   5. starts the launcher again: the remembered login launches without typing, downloading nothing;
#      then a launch with the box unticked takes the entry out of Credential Manager;
#   5b. starts the launcher and runs lorvane-install under Wine's file trace: neither opens a file
#      outside the install, the per-user folder, the game directory and Windows' own folders;
#   6. uninstalls silently: the program goes, the game directory and the per-user folder stay;
#   7. installs it again page by page, as a player clicks through it (each page pictured): the
#      finish page starts the launcher.
# Korean to the last button and signed programs, checked along the way: the installer is signed
# (Authenticode) with a certificate of a CA the test makes, and time-stamped by a time-stamp server
# on loopback (tests/windows/timestamp_server.py), and every program and DLL it installs,
# the uninstaller too, verifies against that CA; Qt's Korean catalogue lies beside the launcher; a
# failed sign-in's error box reads "확인" (and a text field's menu is pictured); the RAM menu's
# drop-down is drawn on the menu's green; the installer's licence page shows the project's licence
# and no NSIS branding.
# Pictures and logs are kept in $OUT (default $PACKAGE_BUILD_DIR/installer-test, the installer's
# build folder being build-windows-release unless PACKAGE_BUILD_DIR names another).
# Ends with "installer test: N passed, N failed". Needs root or sudo (packages); no terminal.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
NATIVE=${NATIVE_BUILD_DIR:-build-mingw-native}
TESTS_BUILD=${BUILD_DIR:-build-mingw}
PACKAGE_BUILD=${PACKAGE_BUILD_DIR:-build-windows-release}
OUT=${OUT:-$PACKAGE_BUILD/installer-test}
read -r FILES_PORT ACCOUNTS_PORT UPSTREAM_PORT <<<"${LORVANE_INSTALLER_TEST_PORTS:-18443 18444 18445}"
exec </dev/null
log() { echo "installer test: $*" >&2; }
. scripts/lib/windows-builds.sh

windows_window_test_setup
# The stand-in servers (native) and the Java stand-in (a Windows program).
windows_native_build "$NATIVE" >&2
windows_test_build "$TESTS_BUILD" java_standin >&2

start_window_test_work installer
TIMESTAMP_PID=""
installer_test_cleanup() {
    [ -z "$TIMESTAMP_PID" ] || { kill "$TIMESTAMP_PID" 2>/dev/null || true; wait "$TIMESTAMP_PID" 2>/dev/null || true; }
    window_test_cleanup
}
trap installer_test_cleanup EXIT

log "stand-in servers on ports $FILES_PORT $ACCOUNTS_PORT $UPSTREAM_PORT"
start_standin "$NATIVE" "$WORK" "$ROOT/$TESTS_BUILD/tests/bin/java_standin.exe" \
    "$FILES_PORT" "$ACCOUNTS_PORT" "$UPSTREAM_PORT"

# --- Authenticode: a code-signing certificate of a CA made here ----------------------------------
SIGNING=$WORK/signing
make_code_signing_certificate() { # SIGNING/ca.pem, and the certificate (chain.pem) and key the build signs with
    mkdir -p "$SIGNING"
    printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
        'extendedKeyUsage=codeSigning' 'subjectKeyIdentifier=hash' 'authorityKeyIdentifier=keyid:always' \
        >"$SIGNING/code-signing.ext"
    openssl req -x509 -newkey rsa:3072 -nodes -keyout "$SIGNING/ca.key" -out "$SIGNING/ca.pem" -days 2 \
        -subj "/CN=Lorvane Installer Test CA" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:3072 -nodes -keyout "$SIGNING/code-signing.key" -out "$SIGNING/code-signing.csr" \
        -subj "/O=Lorvane community/CN=Lorvane community" 2>/dev/null
    openssl x509 -req -in "$SIGNING/code-signing.csr" -CA "$SIGNING/ca.pem" -CAkey "$SIGNING/ca.key" \
        -CAcreateserial -days 2 -extfile "$SIGNING/code-signing.ext" -out "$SIGNING/code-signing.pem" 2>/dev/null
    cat "$SIGNING/code-signing.pem" "$SIGNING/ca.pem" >"$SIGNING/chain.pem"
}
make_code_signing_certificate
# The community's time-stamp server: one on loopback, whose certificate comes from the same CA.
start_timestamp_server() { # sets TIMESTAMP_URL
    printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
        'extendedKeyUsage=critical,timeStamping' 'subjectKeyIdentifier=hash' 'authorityKeyIdentifier=keyid:always' \
        >"$SIGNING/tsa.ext"
    openssl req -newkey rsa:3072 -nodes -keyout "$SIGNING/tsa.key" -out "$SIGNING/tsa.csr" \
        -subj "/CN=Lorvane Installer Test Time Stamps" 2>/dev/null
    openssl x509 -req -in "$SIGNING/tsa.csr" -CA "$SIGNING/ca.pem" -CAkey "$SIGNING/ca.key" \
        -CAcreateserial -days 2 -extfile "$SIGNING/tsa.ext" -out "$SIGNING/tsa.pem" 2>/dev/null
    echo 01 >"$SIGNING/tsa-serial"
    cat >"$SIGNING/tsa.cnf" <<CONFIG
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = $SIGNING/tsa-serial
signer_cert = $SIGNING/tsa.pem
signer_key = $SIGNING/tsa.key
certs = $SIGNING/tsa.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
    python3 "$ROOT/tests/windows/timestamp_server.py" "$SIGNING/tsa.cnf" >"$SIGNING/tsa-port" 2>"$WORK/timestamps.log" &
    TIMESTAMP_PID=$!
    for _ in $(seq 1 50); do
        [ -s "$SIGNING/tsa-port" ] && break
        sleep 0.1
    done
    TIMESTAMP_URL=http://127.0.0.1:$(cat "$SIGNING/tsa-port")
}
start_timestamp_server
# Signed by the test's certificate, and only by it, and time-stamped by the test's server.
signed_by_test_ca() {
    osslsigncode verify -CAfile "$SIGNING/ca.pem" -TSA-CAfile "$SIGNING/ca.pem" -in "$1" >"$WORK/verify.log" 2>&1 &&
        grep -q '^Timestamp Server Signature verification: ok' "$WORK/verify.log"
}

log "the installer, built for them"
installer=$(
    export AUTHENTICODE_CERT=$SIGNING/chain.pem AUTHENTICODE_KEY=$SIGNING/code-signing.key \
        AUTHENTICODE_TIMESTAMP_URL=$TIMESTAMP_URL
    BUILD_DIR=$PACKAGE_BUILD standin_installer
)
check "scripts/package-windows made a 64-bit installer" \
    bash -c 'file "$1" | grep -q "PE32+ executable (GUI) x86-64"' _ "$installer"
cp "$installer" "$OUT/"
check "the installer is signed with the community's certificate, time-stamped by its server" \
    signed_by_test_ca "$installer"
check "and the check refuses a program not signed" bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' \
    _ "$SIGNING/ca.pem" "$ROOT/$TESTS_BUILD/tests/bin/java_standin.exe"
check "and an installer changed after signing" bash -c '
    cp "$2" "$3/tampered.exe" && printf "\x01" | dd of="$3/tampered.exe" bs=1 seek=4096 conv=notrunc status=none &&
        ! osslsigncode verify -CAfile "$1" -in "$3/tampered.exe" >/dev/null 2>&1' _ "$SIGNING/ca.pem" "$installer" "$WORK"
# What the installer shows on its pages, from the script makensis packed.
NSIS_SCRIPT=$PACKAGE_BUILD/packages/_CPack_Packages/win64/NSIS/project.nsi
check "its licence page shows the project's licence, its pages no NSIS branding" bash -c '
    grep -qF "MUI_PAGE_LICENSE \"$2/packaging/windows/LICENSE.txt\"" "$1" && grep -q "^ *BrandingText \" \"" "$1" &&
        cmp -s <(tr -d "\r" <"$2/packaging/windows/LICENSE.txt") "$3/LICENSE"' _ "$NSIS_SCRIPT" "$(realpath "$PACKAGE_BUILD")" "$ROOT"
check "its finish page offers to start the launcher" grep -q 'MUI_FINISHPAGE_RUN_FUNCTION LorvaneStartLauncher' "$NSIS_SCRIPT"

start_xvfb "$WORK"

log "new Wine prefix for 김철수"
korean_wine_prefix "$WORK/prefix"
korean_player_folders
SHORTCUT_DIR="$PROFILE/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Lorvane Launcher"

# --- 1. the silent install ------------------------------------------------------------------------
log "installing"
wine "$(winepath -w "$installer")" /S
check "the installer put the launcher into the player's own programs folder" test -f "$INSTALL/bin/lorvane-launcher.exe"
check "Qt's DLLs and its Windows platform plugin lie beside it" bash -c '
    for f in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll; do [ -f "$1/bin/$f" ] || exit 1; done' _ "$INSTALL"
# Every program and DLL of the install needs only Windows' own DLLs and the ones beside it.
system_dlls=$(ls "$C/windows/system32" "$INSTALL/bin" | tr '[:upper:]' '[:lower:]')
needs_nothing_missing() {
    local missing=0 f dll
    while IFS= read -r -d '' f; do
        while read -r dll; do
            dll=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
            if ! grep -qxF "$dll" <<<"$system_dlls" && ! [[ $dll == api-ms-win-* ]]; then
                echo "  $(basename "$f") needs $dll, which is neither Windows' nor installed" >&2
                missing=1
            fi
        done < <(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p')
    done < <(find "$INSTALL/bin" \( -name '*.exe' -o -name '*.dll' \) -print0)
    return $missing
}
check "no installed program needs a DLL that Windows and the install lack" needs_nothing_missing
every_installed_program_signed() {
    local f unsigned=0
    while IFS= read -r -d '' f; do
        signed_by_test_ca "$f" || { echo "  ${f#"$INSTALL/"} is not signed" >&2; unsigned=1; }
    done < <(find "$INSTALL" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    return $unsigned
}
check "every program and DLL installed is signed, the uninstaller too" bash -c '
    test -f "$1/Uninstall.exe" && test "$(find "$1" -iname "*.dll" | wc -l)" -ge 4' _ "$INSTALL"
check "and each verifies against the community's CA, with its time stamp" every_installed_program_signed
check "Qt's Korean catalogue lies beside the launcher" cmp -s /usr/share/qt6/translations/qtbase_ko.qm \
    "$INSTALL/bin/translations/qtbase_ko.qm"
check "the launcher carries its icon" bash -c 'x86_64-w64-mingw32-objdump -h "$1" | grep -q "\.rsrc"' _ "$INSTALL/bin/lorvane-launcher.exe"
check "the Start-menu shortcut exists" test -f "$SHORTCUT_DIR/Lorvane Launcher.lnk"
check "the shortcut passes --per-user-dir" bash -c 'iconv -f UTF-16LE -t UTF-8 <"$1" 2>/dev/null | grep -q -- "--per-user-dir" ||
    strings -e l "$1" | grep -q -- "--per-user-dir"' _ "$SHORTCUT_DIR/Lorvane Launcher.lnk"

# --- 1b. what the shipped programs carry ----------------------------------------------------------
# No path of this machine that a program might open (OpenSSL's configuration and module folders,
# Qt's prefix and plugin folders, a library's source files), and the Windows builds' hardening, in
# every program and DLL of the install; the package build's own copies of the launcher's programs
# keep their symbols (the installed ones are stripped), so their stack protector and fortified calls
# are read from those.
. tests/windows/shipped_binaries.sh
shipped_files_clean() { # shipped_files_clean CHECK FILE...
    local check=$1 f found bad=0
    shift
    for f in "$@"; do
        case $check in
        paths) found=$(build_machine_paths "$f" "$ROOT" "$PREFIX" "$QT_PREFIX" "$WORK") ;;
        hardening) found=$(hardening_faults "$f") ;;
        fortified) found=$(hardening_faults "$f" fortified) ;;
        esac
        [ -z "$found" ] || { sed "s#^#  ${f#"$C/"}: #" <<<"$found" >&2; bad=1; }
    done
    return $bad
}
mapfile -d '' installed_files < <(find "$INSTALL" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
mapfile -d '' installed_programs < <(find "$INSTALL/bin" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
check "no installed program or DLL names a path of the build machine" shipped_files_clean paths "${installed_files[@]}"
check "the launcher's programs and the DLLs beside them are hardened (ASLR, DEP, stack protector)" \
    shipped_files_clean hardening "${installed_programs[@]}"
# (MinGW-w64 fortifies the calls whose buffer's size is known: these make some, the others need not.)
check "the package build's launcher and lorvane-install, and Qt's Core, Gui and platform plugin, have fortified calls" \
    shipped_files_clean fortified "$PACKAGE_BUILD/bin/lorvane-launcher.exe" "$PACKAGE_BUILD/bin/lorvane-install.exe" \
    "$INSTALL/bin/Qt6Core.dll" "$INSTALL/bin/Qt6Gui.dll" "$INSTALL/bin/platforms/qwindows.dll"

# --- 2. the window ------------------------------------------------------------------------------
STATUS_LOG=$WORK/status.log
GAME_RECORD=$WORK/game-args.json
# What the launcher passes on reaches the game: the Java stand-in records its arguments where
# LORVANE_JAVA_RECORD says and hands Forge's processors to this machine's JDK.
export LORVANE_STATUS_LOG=$(winepath -w "$STATUS_LOG")
export LORVANE_JAVA_RECORD=$(winepath -w "$GAME_RECORD")
export LORVANE_DIALOG_LOG=$(winepath -w "$WORK/dialogs.log")
LORVANE_LINUX_JAVA=$(readlink -f "$(command -v java)")
export LORVANE_LINUX_JAVA
WINDOW=""
start_from_shortcut() { # waits for the window; sets WINDOW
    : >"$STATUS_LOG"
    (cd "$WORK" && wine start /unix "$SHORTCUT_DIR/Lorvane Launcher.lnk" >>"$WORK/launcher.log" 2>&1)
    wait_for_launcher_window || { log "no launcher window"; return 1; }
    WINDOW=$LAUNCHER_WINDOW
    sleep 2 # the first frame, the notice
}
close_launcher() { close_launcher_window; }
window_size() { xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Geometry: //p'; }
shot() { import -window root "$OUT/$1.png"; }
# A point of the window, from its top left corner (the layout is fixed: 950x650).
click_at() { click_in_launcher "$@"; }
# The "로그인 정보 저장" box's fill at one point of it: the theme's green when ticked (a darker
# green under the mouse), grey when not.
remember_ticked() {
    local x y colour
    read -r x y < <(xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    colour=$(import -window root png:- | convert - -crop "1x1+$((x + 651))+$((y + 262))" txt:- |
        tail -n 1 | awk '{print $3}')
    [[ $colour =~ ^#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})$ ]] || return 1
    local red=$((16#${BASH_REMATCH[1]})) green=$((16#${BASH_REMATCH[2]}))
    [ $((green - red)) -gt 64 ]
}
# Clicks the box until it shows the wanted state (a click Wine loses is tried once more).
set_remember() { # set_remember on|off
    local now
    for _ in 1 2; do
        click_at 655 257 # 로그인 정보 저장
        sleep 0.5
        if remember_ticked; then now=on; else now=off; fi
        [ "$now" = "$1" ] && return 0
        log "the box did not change; clicking again"
    done
    return 1
}
wait_for_status() { # wait_for_status TEXT SECONDS
    for _ in $(seq 1 $(($2 * 2))); do
        grep -qF "$1" "$STATUS_LOG" 2>/dev/null && return 0
        sleep 0.5
    done
    return 1
}

log "starting the launcher from the shortcut"
start_from_shortcut
shot home
check "the window is 950x650" test "$(window_size)" = 950x650
check "the started launcher works in the per-user folder" test -d "$USER_DIR"

# --- The RAM menu: one rounded green drop-down, drawn by the theme ---------------------------------
# The colour at a point of the window.
colour_at() { # colour_at X Y: #RRGGBB
    local x y
    read -r x y < <(xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    import -window root png:- | convert - -crop "1x1+$((x + $1))+$((y + $2))" txt:- | tail -n 1 | awk '{print $3}'
}
ram_menu_drawn_by_the_theme() {
    click_at 100 216 # 설정
    sleep 1
    shot settings
    # The menu spans 739..905 x 109..139 of the window, its arrow centred at 893,124.
    local x y
    read -r x y < <(xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    convert "$OUT/settings.png" -crop "200x60+$((x + 720))+$((y + 95))" -scale 400% "$OUT/ram-menu.png"
    local green=#2FA54B right top arrow
    right=$(colour_at 902 124)  # between the arrow and the rounded end
    top=$(colour_at 893 113)    # above the arrow
    arrow=$(colour_at 893 124)  # on it
    click_at 100 162 # 홈
    sleep 0.5
    echo "  RAM menu: right of the arrow $right, above it $top, on it $arrow" >&2
    [ "$right" = "$green" ] && [ "$top" = "$green" ] && [ "$arrow" != "$green" ]
}
check "the RAM menu's drop-down is the menu's own green with the theme's arrow" ram_menu_drawn_by_the_theme

# --- A failed sign-in: the error box's button reads Korean --------------------------------------
DIALOG_LOG=$WORK/dialogs.log
error_box_reads_korean() {
    click_at 770 147 # 이메일
    xdotool type --delay 20 "demo@lorvane.test"
    click_at 770 207 # 비밀번호
    xdotool type --delay 20 "not-the-password"
    # The text fields' own menu, pictured (Qt's texts: 실행 취소, 잘라내기, 복사, 붙여넣기 ...).
    xdotool mousemove --window "$WINDOW" 770 207 click 3
    sleep 1
    shot text-field-menu
    xdotool key Escape
    sleep 0.3
    click_at 770 479 # 게임 실행
    local box=""
    for _ in $(seq 1 120); do
        box=$(grep -m 1 '^구동 프로세스 에러' "$DIALOG_LOG" 2>/dev/null || true)
        [ -n "$box" ] && break
        sleep 0.5
    done
    sleep 1
    shot error-box
    echo "  the box: $box" >&2
    xdotool key Return # the box's one button
    sleep 1
    # Both fields emptied again for the launch that follows.
    local field
    for field in 147 207; do
        click_at 770 "$field"
        xdotool key ctrl+a BackSpace
    done
    [ "$box" = "구동 프로세스 에러 | 확인" ]
}
check "a failed sign-in's error box reads \"확인\"" error_box_reads_korean

# --- 3. one launch through the window -----------------------------------------------------------
log "signing in through the window"
EMAIL=demo@lorvane.test
PASSWORD=lorvane-demo
click_at 770 147 # 이메일
xdotool type --delay 20 "$EMAIL"
click_at 770 207 # 비밀번호
xdotool type --delay 20 "$PASSWORD"
check "the box is ticked" set_remember on
shot login
click_at 770 479 # 게임 실행
GREETING="반갑습니다, Lorvane_Demo님!"
wait_for_status "$GREETING" 600 || true
shot launched
check "the launch ended in the greeting" grep -qxF "$GREETING" "$STATUS_LOG"
cp "$STATUS_LOG" "$OUT/status-first-launch.log"
# The game runs on by itself: the launcher does not wait for it, so its record may come a little later.
for _ in $(seq 1 150); do
    [ -s "$GAME_RECORD" ] && break
    sleep 0.2
done
check "the game started with the profile's name" bash -c 'grep -q "\"--username\",\"Lorvane_Demo\"" "$1"' _ "$GAME_RECORD"
check "the agent came from the per-user folder, pointed at the account server" bash -c '
    grep -q "javaagent:C:\\\\\\\\users\\\\\\\\김철수\\\\\\\\AppData\\\\\\\\Local\\\\\\\\Lorvane Launcher\\\\\\\\authlib-injector.jar=https://localhost:$2/index.php/api/yggdrasil" "$1"' \
    _ "$GAME_RECORD" "$ACCOUNTS_PORT"
cp "$GAME_RECORD" "$OUT/game-args-first-launch.json" 2>/dev/null || true
check "1.20.1 and Forge are in the game directory in %APPDATA%" bash -c '
    test -f "$1/versions/1.20.1/1.20.1.json" && ls "$1/versions" | grep -q forge' _ "$GAME_DIR"
check "the mods arrived" bash -c 'test "$(ls "$1/mods" | wc -l)" -ge 3' _ "$GAME_DIR"

# --- 4. what is kept of the login -----------------------------------------------------------------
log "closing the launcher"
check "the launcher ends when its window is closed" close_launcher
# Wine writes its registry (Credential Manager's store among it) to disk when its server ends.
wineserver -k 2>/dev/null || true
wineserver -w
# The entry's section of the registry, as Wine keeps Credential Manager's generic credentials.
awk '/^\[/ { keep = index($0, "Credential Manager") > 0 } keep' "$WINEPREFIX/user.reg" >"$OUT/credentials.reg"
check "Credential Manager holds the launcher's entry" grep -qF 'Lorvane Minecraft Launcher/remembered-password' "$OUT/credentials.reg"
# The password in the clear would stand in the registry as text or as hex bytes.
password_hex=$(printf '%s' "$PASSWORD" | od -An -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
check "the password is nowhere in the registry or the game directory in the clear" bash -c '
    test -s "$2/user.reg" || exit 1
    registry=$(cat "$2"/*.reg | tr -d "\\\\\n ")
    ! grep -qF "$1" <<<"$registry" && ! grep -qF "$3" <<<"$registry" && ! grep -rqF "$1" "$4"' \
    _ "$PASSWORD" "$WINEPREFIX" "$password_hex" "$GAME_DIR"
check "the settings file remembers the e-mail" grep -qF "$EMAIL" "$GAME_DIR/launcher_settings.json"

# --- 5. the remembered login --------------------------------------------------------------------
log "starting again"
rm -f "$GAME_RECORD"
start_from_shortcut
shot remembered
click_at 770 479 # 게임 실행, nothing typed
wait_for_status "$GREETING" 120 || true
shot launched-again
check "the remembered login launched again without typing" grep -qxF "$GREETING" "$STATUS_LOG"
check "the second launch downloaded nothing" bash -c '! grep -q "다운로드" "$1"' _ "$STATUS_LOG"
cp "$STATUS_LOG" "$OUT/status-second-launch.log"
# Untick "로그인 정보 저장" and launch: the entry leaves Credential Manager.
: >"$STATUS_LOG"
check "the box is unticked" set_remember off
shot unticked
click_at 770 479 # 게임 실행
wait_for_status "$GREETING" 120 || true
shot launched-unticked
cp "$GAME_DIR/launcher_settings.json" "$OUT/settings-unticked.json" 2>/dev/null || true
check "a launch without remembering ends in the greeting too" grep -qxF "$GREETING" "$STATUS_LOG"
close_launcher
wineserver -k 2>/dev/null || true
wineserver -w
check "and leaves no entry in Credential Manager" bash -c '
    test -s "$1/user.reg" && ! grep -qF "Lorvane Minecraft Launcher/remembered-password" "$1/user.reg"' _ "$WINEPREFIX"

# --- 5b. what the installed programs open ---------------------------------------------------------
# Under Wine's file trace, the installed launcher started as its shortcut starts it (up to its window
# and the notice, then closed) and the installed lorvane-install installing 1.20.1 into a game
# directory of its own open nothing outside the install, the per-user folder, the game directories,
# Windows' own folders and Wine's own files, beyond the folder each was started in (by itself) and
# the CA file named on the command line: a configuration file or a DLL planted anywhere else is
# never read. Each loader's probe for a DLL counts as an open.
TRACE_GAME_DIR="$PROFILE/AppData/Roaming/.minecraft_trace"
traced_opens_outside() { # traced_opens_outside TRACE [--exact PATH]... FOLDER...
    local trace=$1 found
    shift
    found=$(perl tests/windows/opened_outside.pl "$@" 'C:\windows' 'Z:\usr\share\wine' 'Z:\usr\share\fonts' \
        --exact "$(winepath -w "$WORK")" <"$trace")
    [ -z "$found" ] || { sed 's/^/  opened /' <<<"$found" >&2; return 1; }
}
trace_launcher_start() {
    wineserver -p 300
    wine cmd /c exit >/dev/null 2>&1 # Wine's own services come up untraced
    (cd "$WORK" && WINEDEBUG=+pid,+file exec wine "$INSTALL/bin/lorvane-launcher.exe" --per-user-dir \
        >"$WORK/launcher-traced.out" 2>"$WORK/launcher-trace.log") &
    local traced=$! window=""
    for _ in $(seq 1 300); do
        window=$(xdotool search --onlyvisible --name '^Lorvane Minecraft Launcher$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    sleep 3 # the notice
    close_launcher
    wait "$traced" || true
    [ -n "$window" ]
}
trace_install() {
    local options=() items item
    IFS=';' read -ra items <<<"$(standin_setting UPSTREAM_REWRITES)"
    for item in "${items[@]}"; do [ -z "$item" ] || options+=(--rewrite "$item"); done
    IFS=';' read -ra items <<<"$(standin_setting RUNTIME_MANIFEST_SHA1S)"
    for item in "${items[@]}"; do [ -z "$item" ] || options+=(--runtime-manifest-sha1 "$item"); done
    options+=(--ca-bundle "$(winepath -w "$(standin_setting EXTRA_CA_BUNDLE)")"
        --version-json-sha1 "1.20.1=$(standin_setting VERSION_JSON_SHA1)")
    (cd "$WORK" && WINEDEBUG=+pid,+file wine "$INSTALL/bin/lorvane-install.exe" \
        --game-dir "$(winepath -w "$TRACE_GAME_DIR")" "${options[@]}" install 1.20.1 \
        >"$WORK/install-traced.out" 2>"$WORK/install-trace.log") &&
        test -f "$TRACE_GAME_DIR/versions/1.20.1/1.20.1.json"
}
log "the installed programs under Wine's file trace"
check "the launcher, traced, came up and closed" trace_launcher_start
check "the launcher opened nothing outside the install, the per-user folder, the game directory and Windows'" \
    traced_opens_outside "$WORK/launcher-trace.log" "$(winepath -w "$INSTALL")" "$(winepath -w "$USER_DIR")" \
    "$(winepath -w "$GAME_DIR")"
check "lorvane-install, traced, installed 1.20.1" trace_install
check "lorvane-install opened nothing outside the install, its game directory and Windows'" \
    traced_opens_outside "$WORK/install-trace.log" --exact "$(winepath -w "$(standin_setting EXTRA_CA_BUNDLE)")" \
    "$(winepath -w "$INSTALL")" "$(winepath -w "$TRACE_GAME_DIR")"
wineserver -k 2>/dev/null || true
wineserver -w

# --- 6. the silent uninstall --------------------------------------------------------------------
log "uninstalling"
wine "$(winepath -w "$INSTALL/Uninstall.exe")" /S
for _ in $(seq 1 100); do # the uninstaller runs on from a copy of itself, files first, then the menu
    [ -e "$INSTALL/bin/lorvane-launcher.exe" ] || [ -e "$SHORTCUT_DIR/Lorvane Launcher.lnk" ] || break
    sleep 0.2
done
check "the uninstaller removed the program" test ! -e "$INSTALL/bin/lorvane-launcher.exe"
check "and its shortcut" test ! -e "$SHORTCUT_DIR/Lorvane Launcher.lnk"
check "the game directory stays" test -f "$GAME_DIR/versions/1.20.1/1.20.1.json"
check "the settings and the agent archive stay" bash -c 'test -f "$1/launcher_settings.json" && test -f "$2/authlib-injector.jar"' \
    _ "$GAME_DIR" "$USER_DIR"

# --- 7. the installer's pages, as a player clicks through them ---------------------------------
# Each page pictured (installer-page-N.png: the welcome, the licence, ..., the finish page with its
# "Lorvane Launcher 실행하기" box ticked) and taken with Enter, its default button, until the launcher
# that the finish page starts is on the screen.
click_through_installer() {
    wine "$(winepath -w "$installer")" >>"$WORK/installer-pages.log" 2>&1 &
    local page=0 title
    WINDOW=""
    for _ in $(seq 1 60); do
        xdotool search --onlyvisible --name '^Lorvane Launcher 설치' >/dev/null 2>&1 && break
        sleep 0.5
    done
    while [ $page -lt 10 ]; do
        sleep 3
        WINDOW=$(xdotool search --onlyvisible --name '^Lorvane Minecraft Launcher$' 2>/dev/null | head -n 1 || true)
        [ -z "$WINDOW" ] || return 0
        title=$(xdotool search --onlyvisible --name '^Lorvane Launcher 설치' 2>/dev/null | head -n 1 || true)
        [ -n "$title" ] || { log "neither the installer nor the launcher is on the screen"; return 1; }
        page=$((page + 1))
        shot "installer-page-$page"
        xdotool windowactivate --sync "$title" 2>/dev/null || true
        xdotool key Return
    done
    return 1
}
log "installing again, page by page"
check "the installer's pages lead to its finish page, which starts the launcher" click_through_installer
check "the launcher it starts works in the per-user folder" bash -c 'pgrep -af "lorvane-launcher\.exe" | grep -q -- --per-user-dir'
close_launcher

checks_summary "installer test"
