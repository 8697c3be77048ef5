# Sourced by the Windows scripts (scripts/test-windows, scripts/package-windows, scripts/windows-qt,
# tests/windows/installer_test.sh, tests/windows/update_test.sh). CCACHE_ARGS are the CMake arguments that compile through ccache
# where it is installed; configure_windows_build (below) configures a Windows build folder. The two
# builds the Windows tests run from need ROOT (the clone), PREFIX (scripts/windows-deps' prefix),
# QT_PREFIX (scripts/windows-qt's), JOBS:
#   windows_native_build DIR   the stand-in servers, built natively (no window, no tests)
#   windows_test_build DIR     everything for Windows, the window and the tests included; its tests
#                              run through Wine (LORVANE_WERROR is passed on when set)
# Further arguments are build targets (none: all).
CCACHE_ARGS=()
if command -v ccache >/dev/null; then
    CCACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Holds an exclusive lock on the cache folder DIR (the file DIR.lock beside it) until this shell
# ends: two runs building into one cache at once corrupt it (a precompiled header rewritten under
# the other's compiler), so a second run waits, saying so, and then finds what the first built. A
# shell started by the holder (windows-deps re-running itself under the CPU lock) has the lock open
# already and goes on. Needs a log function.
#   lock_cache DIR
lock_cache() {
    local lock=$1.lock
    [[ ${LORVANE_CACHE_LOCKS_HELD:-} != *"|$lock|"* ]] || return 0
    mkdir -p "$(dirname "$lock")"
    local fd
    exec {fd}>>"$lock"
    if ! flock -n "$fd"; then
        log "waiting for another run building into $1"
        flock "$fd"
    fi
    export LORVANE_CACHE_LOCKS_HELD="${LORVANE_CACHE_LOCKS_HELD:-|}$lock|"
}

# Configures DIR with cmake ARGS..., afresh when DIR was last configured against other library
# prefixes (a dependency cache rebuilt under a new recipe): CMake's cached find results would still
# name the old, removed ones. The prefixes are the -DLORVANE_WINDOWS_DEPS= and -DLORVANE_WINDOWS_QT=
# among ARGS, kept in DIR/.windows-prefixes after each configuration that worked. Compiled objects
# stay; Ninja rebuilds what the new flags change.
#   configure_windows_build DIR ARGS...
configure_windows_build() {
    local dir=$1 prefixes
    shift
    prefixes=$(printf '%s\n' "$@" | grep -E '^-DLORVANE_WINDOWS_(DEPS|QT)=' || true)
    if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$dir/.windows-prefixes" 2>/dev/null)" != "$prefixes" ]; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    cmake -B "$dir" "$@" >/dev/null
    printf '%s\n' "$prefixes" >"$dir/.windows-prefixes"
}

windows_native_build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLORVANE_BUILD_GUI=OFF \
        -DLORVANE_BUILD_TESTS=OFF "${CCACHE_ARGS[@]}" >/dev/null
    cmake --build "$dir" --target lorvane-standin -j"$JOBS"
}

windows_test_build() {
    local dir=$1 targets=()
    shift
    for t in "$@"; do targets+=(--target "$t"); done
    configure_windows_build "$dir" -S "$ROOT" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        -DLORVANE_WINDOWS_DEPS="$PREFIX" -DLORVANE_WINDOWS_QT="$QT_PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        ${LORVANE_WERROR:+-DLORVANE_WERROR=$LORVANE_WERROR} \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" "${CCACHE_ARGS[@]}"
    cmake --build "$dir" -j"$JOBS" "${targets[@]}"
}

# A Korean player's Windows: code page 949 from the Linux locale ko_KR.UTF-8 and a fresh Wine prefix
# in DIR for a user named in Hangul (so %APPDATA% holds Hangul). Exports what Wine reads.
korean_wine_prefix() {
    export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
    export USER=김철수 LOGNAME=김철수
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    mkdir -p "$WINEPREFIX"
    wineserver -p 300 # kept while the tests start one program after another
    wineboot -i >/dev/null 2>&1
}

# The folders of the player of korean_wine_prefix in the prefix WINEPREFIX, as the installed launcher
# uses them: C (drive C:), PROFILE, INSTALL (the per-user install), GAME_DIR, USER_DIR (the per-user
# folder).
korean_player_folders() {
    C=$WINEPREFIX/drive_c
    PROFILE="$C/users/김철수"
    INSTALL="$PROFILE/AppData/Local/Programs/Lorvane Launcher"
    GAME_DIR="$PROFILE/AppData/Roaming/.minecraft_custom"
    USER_DIR="$PROFILE/AppData/Local/Lorvane Launcher"
}

# The stand-in servers (the file and account servers, Mojang's and Forge's hosts) from fresh data in
# WORK/standin whose Windows Java runtime is the stand-in JAVA_EXE, on the given ports (0: any).
# Sets STANDIN_PID and STANDIN_SETTINGS (build-settings' lines, the hosts named "localhost": curl's
# Schannel matches certificate names by DNS name only). Logs go to WORK/standin-*.log.
#   start_standin NATIVE_BUILD WORK JAVA_EXE FILES_PORT ACCOUNTS_PORT UPSTREAM_PORT
start_standin() {
    local standin=$1/bin/lorvane-standin work=$2 java=$3
    "$standin" generate "$work/standin" --windows-java "$java" 2>"$work/standin-generate.log" ||
        { cat "$work/standin-generate.log" >&2; return 1; }
    "$standin" serve "$work/standin" --files-port "$4" --accounts-port "$5" --upstream-port "$6" \
        >"$work/origins.json" 2>"$work/standin-serve.log" &
    STANDIN_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$work/origins.json" ] && break
        kill -0 "$STANDIN_PID" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$work/origins.json" ] || { cat "$work/standin-serve.log" >&2; return 1; }
    _port() { grep -o "\"$1\": *\"https://[^\"]*:[0-9]*\"" "$work/origins.json" | sed 's/.*:\([0-9]*\)"$/\1/'; }
    STANDIN_SETTINGS=$("$standin" build-settings "$work/standin" --files-port "$(_port files)" \
        --accounts-port "$(_port accounts)" --upstream-port "$(_port upstream)" |
        sed 's#https://127\.0\.0\.1:#https://localhost:#g')
}

# One setting of STANDIN_SETTINGS.
standin_setting() { sed -n "s/^$1=//p" <<<"$STANDIN_SETTINGS"; }

# Builds the installer with scripts/package-windows for the stand-in servers of start_standin
# (further settings, BUILD_DIR among them, from the environment) and prints its path.
standin_installer() {
    (
        for v in FILE_SERVER_ORIGIN ACCOUNT_SERVER_ORIGIN AGENT_ARCHIVE_SHA256 EXTRA_CA_BUNDLE UPSTREAM_REWRITES \
            VERSION_JSON_SHA1 RUNTIME_MANIFEST_SHA1S FORGE_VERSION_PIN FORGE_INSTALLER_SHA1; do
            export "$v=$(standin_setting "$v")"
        done
        "$ROOT/scripts/package-windows" | tail -n 1
    )
}

# The steps of a test script: `check DESCRIPTION COMMAND...` runs the command and prints
# "PASS: DESCRIPTION" or "FAIL: DESCRIPTION"; `checks_summary NAME` prints
# "NAME: N passed, N failed" and fails when any step failed.
CHECKS_PASSED=0
CHECKS_FAILED=0
check() {
    local what=$1
    shift
    if "$@"; then
        CHECKS_PASSED=$((CHECKS_PASSED + 1))
        echo "PASS: $what"
    else
        CHECKS_FAILED=$((CHECKS_FAILED + 1))
        echo "FAIL: $what"
    fi
}
checks_summary() {
    echo "$1: $CHECKS_PASSED passed, $CHECKS_FAILED failed"
    [ "$CHECKS_FAILED" -eq 0 ]
}

# What the tests that drive the installed launcher need: the packages, the Windows libraries
# (PREFIX, QT_PREFIX set) and xdotool.
windows_window_test_setup() {
    "$ROOT/scripts/setup"
    PREFIX=$("$ROOT/scripts/windows-deps" | tail -n 1)
    QT_PREFIX=$("$ROOT/scripts/windows-qt" | tail -n 1)
    need_xdotool
}

# The scratch folder WORK of a test that drives the installed launcher, emptied OUT for what it
# keeps, and the clean-up when the script ends: the stand-in servers (STANDIN_PID), Wine, Xvfb
# (XVFB_PID) are ended, the logs copied to OUT, WORK removed.
#   start_window_test_work NAME
start_window_test_work() {
    rm -rf "$OUT"
    mkdir -p "$OUT"
    WORK=$(mktemp -d "/tmp/lorvane-$1.XXXXXX")
    STANDIN_PID=""
    XVFB_PID=""
    trap window_test_cleanup EXIT
}
window_test_cleanup() {
    [ -z "$STANDIN_PID" ] || { kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true; }
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
    cp "$WORK"/*.log "$OUT/" 2>/dev/null || true
    rm -rf "$WORK"
}

# A display for the Windows programs: Xvfb on a free display number, its log in WORK/xvfb.log.
# Exports DISPLAY, sets XVFB_PID.
#   start_xvfb WORK
start_xvfb() {
    exec 3>"$1/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 50); do
        [ -s "$1/display" ] && break
        sleep 0.1
    done
    exec 3>&-
    DISPLAY=:$(cat "$1/display")
    export DISPLAY
}

# Installs xdotool, with which the tests drive the launcher's window, when it is missing.
need_xdotool() {
    command -v xdotool >/dev/null && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q install \
        --no-install-recommends xdotool >&2
}

# Waits (up to a minute) for the launcher's window to be shown and sets LAUNCHER_WINDOW to it.
wait_for_launcher_window() {
    LAUNCHER_WINDOW=""
    for _ in $(seq 1 300); do
        LAUNCHER_WINDOW=$(xdotool search --onlyvisible --name '^Lorvane Minecraft Launcher$' 2>/dev/null | head -n 1 || true)
        [ -n "$LAUNCHER_WINDOW" ] && return 0
        sleep 0.2
    done
    return 1
}

# Closes the launcher as its window's close button does (WM_CLOSE) and waits for its process to end.
close_launcher_window() {
    wine taskkill /im lorvane-launcher.exe >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do
        pgrep -f 'lorvane-launcher\.exe' >/dev/null || return 0
        sleep 0.2
    done
    return 1
}

# A point of the launcher's window, from its top left corner (the layout is fixed: 950x650).
click_in_launcher() {
    xdotool mousemove --window "$LAUNCHER_WINDOW" "$1" "$2" click 1
    sleep 0.3
}
