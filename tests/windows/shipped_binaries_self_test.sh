#!/usr/bin/env bash
# tests/windows/shipped_binaries.sh finds each kind of fault in small MinGW programs built here, and
# none in a hardened one (with its symbols and stripped). Exits 77 (skipped) without MinGW.
#   shipped_binaries_self_test.sh CHECKER
set -euo pipefail
checker=$1
cc=x86_64-w64-mingw32-gcc-posix
command -v "$cc" >/dev/null || { echo "no $cc: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/program.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#ifdef BUILD_PATHS
static const char* config = "/root/.cache/deps/prefix/ssl/openssl.cnf";
static const wchar_t* plugins = L"/home/builder/qt/plugins";
static const char* clone = "/somewhere/clone/src/main.c";
#else
static const char* config = "C:/Program Files/Common Files/SSL/openssl.cnf";
static const wchar_t* plugins = L"plugins";
static const char* clone = "src/main.c";
#endif
int main(int argc, char** argv)
{
    char name[16];
    strcpy(name, argv[0]);
    printf("%s %s %ls %s %d\n", name, config, plugins, clone, argc);
    return 0;
}
EOF
hardened=(-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
"$cc" -O2 -static -DBUILD_PATHS "$work/program.c" -o "$work/plain.exe"
"$cc" "${hardened[@]}" -static "$work/program.c" -o "$work/hardened.exe"
x86_64-w64-mingw32-strip -o "$work/hardened-stripped.exe" "$work/hardened.exe"
x86_64-w64-mingw32-strip -o "$work/plain-stripped.exe" "$work/plain.exe"
# A program whose header lost its ASLR and DEP flags, and one linked without relocations.
"$cc" "${hardened[@]}" -static "$work/program.c" -o "$work/no-aslr.exe" -Wl,--disable-dynamicbase,--disable-nxcompat,--disable-high-entropy-va
"$cc" "${hardened[@]}" -static "$work/program.c" -o "$work/no-reloc.exe" -Wl,--disable-reloc-section

# shellcheck source=tests/windows/shipped_binaries.sh
. "$checker"
failed=0
expect() { # expect FILE FUNCTION WANTED_TEXT|-  (- : nothing found)
    local out
    if [ "$2" = build_machine_paths ]; then
        out=$("$2" "$work/$1" /somewhere/clone)
    else
        out=$("$2" "$work/$1" fortified)
    fi
    if [ "$3" = - ]; then
        [ -z "$out" ] && return 0
        echo "FAIL: $2 $1 found: $out"
    else
        grep -qF -- "$3" <<<"$out" && return 0
        echo "FAIL: $2 $1 did not find \"$3\" (found: ${out:-nothing})"
    fi
    failed=1
}
while read -r file function wanted; do
    expect "$file" "$function" "$wanted"
done <<'EOF'
plain.exe           build_machine_paths /root/.cache/deps/prefix/ssl/openssl.cnf
plain.exe           build_machine_paths /home/builder/qt/plugins
plain.exe           build_machine_paths /somewhere/clone/src/main.c
plain-stripped.exe  build_machine_paths /root/.cache/deps/prefix/ssl/openssl.cnf
hardened.exe        build_machine_paths -
hardened-stripped.exe build_machine_paths -
plain.exe           hardening_faults    no stack protector (__stack_chk_fail)
plain.exe           hardening_faults    no fortified calls
plain-stripped.exe  hardening_faults    no stack protector (stripped
no-aslr.exe         hardening_faults    lacks DYNAMIC_BASE
no-aslr.exe         hardening_faults    lacks HIGH_ENTROPY_VA
no-aslr.exe         hardening_faults    lacks NX_COMPAT
no-reloc.exe        hardening_faults    no relocation table
hardened.exe        hardening_faults    -
hardened-stripped.exe hardening_faults  -
EOF
# A library that makes no call whose buffer's size is known has no __*_chk, fortified or not.
out=$(hardening_faults "$work/plain.exe")
if grep -q fortified <<<"$out" || ! grep -q "no stack protector" <<<"$out"; then
    echo "FAIL: hardening_faults without \"fortified\" on plain.exe: $out"
    failed=1
fi
# As a program: a folder with one faulty file fails, naming it; a clean one passes.
mkdir "$work/clean" "$work/faulty"
cp "$work/hardened-stripped.exe" "$work/clean/"
cp "$work/hardened.exe" "$work/plain.exe" "$work/faulty/"
"$checker" "$work/clean" >"$work/clean.out" || { echo "FAIL: a clean folder failed: $(cat "$work/clean.out")"; failed=1; }
if "$checker" "$work/faulty" >"$work/faulty.out" || ! grep -q 'plain\.exe' "$work/faulty.out" ||
    grep -q 'hardened\.exe' "$work/faulty.out"; then
    echo "FAIL: the faulty folder: $(cat "$work/faulty.out")"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "shipped binaries' checks: each fault found"
exit "$failed"
