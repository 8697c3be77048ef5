#!/usr/bin/env bash
# What every program and DLL of the Windows package must show, read from the files themselves with
# MinGW's binutils. Sourced by tests/windows/installer_test.sh for these two:
#   build_machine_paths FILE [PATH...]
#       prints each text of FILE's loaded sections that names a folder of the machine that built it:
#       a Unix absolute path under one of the usual top folders, or one of the PATHs given (the
#       clone, the dependency prefixes). Windows reads "/root/x" as "\root\x" on the current drive,
#       a folder any local user may create, so a library that opens such a path (OpenSSL's
#       configuration file, a plugin folder) runs what that user put there.
#   hardening_faults FILE [fortified]
#       prints what FILE lacks of the hardening the Windows builds get: ASLR with high entropy and
#       a relocation table to make it real, DEP (NX), the stack protector, and with "fortified"
#       fortified calls. With a symbol table the stack protector and the fortified calls are read
#       from it (__stack_chk_fail, the __*_chk functions); a stripped program shows only that
#       libssp, which both need, is linked in (its "*** stack smashing detected ***" text).
#       MinGW-w64 fortifies only the calls whose buffer's size the compiler knows, so a fortified
#       library may have none: "fortified" is for the files known to make such calls.
# Run as a program, checks every .exe and .dll under the folders given (the fortified calls in none)
# and exits 1 on any finding:
#   tests/windows/shipped_binaries.sh [--path PATH]... DIR...
set -euo pipefail

MINGW_TOOL_PREFIX=${MINGW_TOOL_PREFIX:-x86_64-w64-mingw32-}

# The file's loaded bytes only: debug sections (the MinGW runtime's own carry its build's paths)
# and the symbol table are never read by the program.
_loaded_copy() { # _loaded_copy FILE COPY
    "${MINGW_TOOL_PREFIX}objcopy" --strip-all "$1" "$2"
}

build_machine_paths() {
    local file=$1 copy literal
    shift
    copy=$(mktemp)
    _loaded_copy "$file" "$copy"
    {
        # (ASCII, and UTF-16 for Qt's string literals)
        strings -a -n 5 "$copy"
        strings -a -n 5 -e l "$copy"
    } | {
        local pattern='(^|[^A-Za-z0-9_.:/~-])/(root|home|tmp|usr|etc|opt|var|srv|work|build|mnt|media|run|nix|proc|sys|dev)/'
        for literal in "$@"; do
            pattern+="|$(sed 's/[][\.*^$?+(){}|/]/\\&/g' <<<"$literal")"
        done
        grep -E "$pattern" || true
    } | sort -u
    rm -f "$copy"
}

hardening_faults() {
    local file=$1 fortified=${2:-} header characteristics symbols texts copy
    header=$("${MINGW_TOOL_PREFIX}objdump" -p "$file")
    characteristics=$(sed -n 's/^DllCharacteristics[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$header")
    characteristics=$((16#${characteristics:-0}))
    ((characteristics & 0x40)) || echo "no ASLR (DllCharacteristics lacks DYNAMIC_BASE)"
    ((characteristics & 0x20)) || echo "no high-entropy ASLR (DllCharacteristics lacks HIGH_ENTROPY_VA)"
    ((characteristics & 0x100)) || echo "no DEP (DllCharacteristics lacks NX_COMPAT)"
    "${MINGW_TOOL_PREFIX}objdump" -h "$file" | grep -qE '^ *[0-9]+ \.reloc ' ||
        echo "no relocation table, so Windows cannot move it (ASLR in name only)"
    symbols=$("${MINGW_TOOL_PREFIX}nm" "$file" 2>/dev/null || true)
    if [ -n "$symbols" ]; then
        grep -qE ' T __stack_chk_fail$' <<<"$symbols" || echo "no stack protector (__stack_chk_fail)"
        [ "$fortified" != fortified ] || grep -qE ' T __[a-z0-9]+_chk$' <<<"$symbols" ||
            echo "no fortified calls (no __*_chk function)"
    else
        copy=$(mktemp)
        _loaded_copy "$file" "$copy"
        texts=$(strings -a "$copy")
        rm -f "$copy"
        grep -qF '*** stack smashing detected ***' <<<"$texts" ||
            echo "no stack protector (stripped, and libssp is not linked in)"
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    literals=()
    while [ "${1:-}" = --path ]; do
        literals+=("$2")
        shift 2
    done
    [ $# -gt 0 ] || { echo "usage: $0 [--path PATH]... DIR..." >&2; exit 2; }
    faults=0
    while IFS= read -r -d '' f; do
        found=$(build_machine_paths "$f" "${literals[@]}")
        if [ -n "$found" ]; then
            sed "s#^#$f names a path of the build machine: #" <<<"$found"
            faults=1
        fi
        found=$(hardening_faults "$f")
        if [ -n "$found" ]; then
            sed "s#^#$f: #" <<<"$found"
            faults=1
        fi
    done < <(find "$@" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
    exit $faults
fi
