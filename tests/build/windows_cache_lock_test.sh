#!/usr/bin/env bash
# Two runs building into one Windows dependency cache (scripts/windows-deps, scripts/windows-qt)
# take turns: the second waits, saying so, until the first has finished; and a shell the holder
# starts (windows-deps re-runs itself under the CPU lock) goes on without waiting for itself.
#   windows_cache_lock_test.sh scripts/lib/windows-builds.sh
set -euo pipefail
lib=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache=$work/cache/.qt-stamp
order=$work/order

run() { # run NAME: holds the lock, notes when it is in and when it leaves
    (
        log() { echo "$1: $*" >&2; }
        # shellcheck source=scripts/lib/windows-builds.sh
        . "$lib"
        lock_cache "$cache"
        echo "$1 in" >>"$order"
        if [ "$1" = first ]; then
            # Stays until the second run waits for it (or, were it not kept out, got in).
            until grep -q waiting "$work/second.log" 2>/dev/null || grep -q "second in" "$order"; do
                sleep 0.05
            done
            # A shell started from here already holds the lock.
            timeout 60 bash -c '. "$1"; lock_cache "$2"; echo "first'"'"'s child in" >>"$3"' _ "$lib" "$cache" "$order"
        fi
        echo "$1 out" >>"$order"
    ) 2>"$work/$1.log"
}
run first &
first=$!
until [ -s "$order" ] || ! kill -0 "$first" 2>/dev/null; do sleep 0.05; done
timeout 120 bash -c "$(declare -f run); $(declare -p lib work cache order); run second" &
second=$!
wait "$first" || true
wait "$second" || true

expected="first in
first's child in
first out
second in
second out"
failed=0
[ "$(cat "$order")" = "$expected" ] || { echo "FAIL: the runs did not take turns:"; cat "$order"; failed=1; }
grep -qF "waiting for another run building into $cache" "$work/second.log" ||
    { echo "FAIL: the second run did not say that it waits: $(cat "$work/second.log")"; failed=1; }
[ "$failed" -eq 0 ] && echo "the cache lock: the runs took turns"
exit "$failed"
