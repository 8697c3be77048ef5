#!/usr/bin/env bash
# Installs the built .deb the way a player would (apt-get install ./file.deb), starts the installed
# launcher under Xvfb, checks that it shows its 950x650 window, then removes the package again.
# Usage: tests/package/install_deb.sh build-release/packages
set -euo pipefail
dir=${1:?packages folder}
deb=$(ls -1 "$dir"/lorvane-launcher_*.deb | head -n1)
tarball=$(ls -1 "$dir"/lorvane-launcher-*.tar.gz | head -n1)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

work=$(mktemp -d)
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y lorvane-launcher >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Debian's own checks of a package: no error (warnings are printed, not fatal).
lintian --allow-root --fail-on error "$deb" || { echo "FAIL: lintian reports errors in $deb"; exit 1; }

# The tarball is relocatable: nothing inside points at an absolute path.
tar -tzf "$tarball" >"$work/tarball.txt"
grep -q '/bin/lorvane-launcher$' "$work/tarball.txt" || { echo "FAIL: tarball has no bin/lorvane-launcher"; exit 1; }
grep -q '/lorvane-launcher/liblorvane-network.so$' "$work/tarball.txt" || { echo "FAIL: tarball has no network module"; exit 1; }
grep -q '^/' "$work/tarball.txt" && { echo "FAIL: tarball holds absolute paths"; exit 1; }
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
dynamic=$(readelf -d "$work"/unpacked/*/bin/lorvane-launcher)
if grep -q -E 'RPATH|RUNPATH' <<<"$dynamic"; then
    echo "FAIL: the tarball's launcher carries an RPATH"; exit 1
fi

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; echo "FAIL: apt-get install"; exit 1; }
for f in /usr/bin/lorvane-launcher /usr/share/applications/lorvane-launcher.desktop \
         /usr/share/metainfo/lorvane-launcher.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/lorvane-launcher.svg \
         /usr/share/icons/hicolor/256x256/apps/lorvane-launcher.png; do
    [ -e "$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
dpkg-query -W -f='${Depends}\n' lorvane-launcher | grep -q libqt6keychain1 || { echo "FAIL: dependencies not declared"; exit 1; }
# Qt's own texts (the message boxes' buttons, the text fields' menus) in Korean come with the package.
dpkg-query -W -f='${Depends}\n' lorvane-launcher | grep -q qt6-translations-l10n &&
    [ -f /usr/share/qt6/translations/qtbase_ko.qm ] || { echo "FAIL: Qt's Korean catalogue is not installed with it"; exit 1; }

# Hardened as Debian hardens its own packages: position-independent, full RELRO with immediate
# binding, stack protector, and fortified calls wherever a fortifiable call is made.
hardened() {
    local f=$1 syms
    readelf -h "$f" | grep -q -E 'Type: +DYN' || { echo "FAIL: $f is not position-independent"; exit 1; }
    readelf -l -W "$f" | grep -q GNU_RELRO || { echo "FAIL: $f has no RELRO"; exit 1; }
    readelf -d -W "$f" | grep -q -E '\(BIND_NOW\)|\(FLAGS(_1)?\).*NOW' ||
        { echo "FAIL: $f is not bound at start (partial RELRO only)"; exit 1; }
    syms=$(readelf --dyn-syms -W "$f")
    grep -q '__stack_chk_fail' <<<"$syms" || { echo "FAIL: $f has no stack protector"; exit 1; }
    if grep -q -E ' (memcpy|memmove|memset|strcpy|strcat|sprintf|snprintf|vsnprintf|fprintf|printf|fgets|read)@' <<<"$syms" &&
        ! grep -q -E ' __[a-z]+_chk@' <<<"$syms"; then
        echo "FAIL: $f makes fortifiable calls, none fortified"; exit 1
    fi
}
for f in /usr/bin/lorvane-launcher /usr/bin/lorvane-install /usr/lib/lorvane-launcher/liblorvane-network.so; do
    [ -e "$f" ] || { echo "FAIL: $f not installed"; exit 1; }
    hardened "$f"
done

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
cat >"$work/check.sh" <<'INNER'
#!/usr/bin/env bash
set -u
# LD_DEBUG=files names every library as it is loaded: the network module must follow the window.
(cd "$WORK/home" && HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" LD_DEBUG=files LD_DEBUG_OUTPUT="$WORK/ld" \
    /usr/bin/lorvane-launcher >"$WORK/launcher.log" 2>&1) &
pid=$!
for _ in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Lorvane Minecraft Launcher".*950x650'; then
        sleep 1
        import -window root "$WORK/screen.png"
        module_loaded() { cat "$WORK"/ld.* 2>/dev/null | grep -q 'file=.*/lorvane-launcher/liblorvane-network.so .*dynamically loaded'; }
        for _ in $(seq 1 50); do
            module_loaded && break
            sleep 0.2
        done
        # The password passes through its memory: the launcher leaves no core dump.
        # (pgrep -x sees the 15-character process name; -f matches the whole program path.)
        launcher=$(pgrep -n -f '^/usr/bin/lorvane-launcher$' || true)
        if [ -z "$launcher" ] || ! grep -q -E '^Max core file size +0 +0 ' "/proc/$launcher/limits"; then
            kill $pid
            echo "FAIL: the launcher's core size limit is not zero"; exit 1
        fi
        kill $pid
        module_loaded || { echo "FAIL: the installed launcher did not load its network module"; exit 1; }
        exit 0
    fi
    sleep 0.2
done
kill $pid 2>/dev/null
echo "FAIL: no 950x650 window titled Lorvane Minecraft Launcher"; cat "$WORK/launcher.log"
exit 1
INNER
chmod +x "$work/check.sh"
WORK="$work" xvfb-run -a -s "-screen 0 1280x800x24" "$work/check.sh"
# The window is drawn: the screen is no longer one colour.
colours=$(convert "$work/screen.png" -crop 950x650+0+0 -format %k info:)
[ "$colours" -gt 20 ] || { echo "FAIL: the window drew nothing ($colours colours)"; exit 1; }
echo "package install test: 1 passed, 0 failed"
