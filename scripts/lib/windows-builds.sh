# Sourced by the Windows scripts (scripts/test-windows, scripts/package-windows, scripts/windows-qt,
# tests/windows/installer_test.sh). CCACHE_ARGS are the CMake arguments that compile through ccache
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
