#!/usr/bin/env bash
# "cmake --install" into a temporary DESTDIR under the prefix /usr: exactly the expected files,
# each one what it claims to be, and a tree the desktop's tools accept as a whole.
#   check-install.sh CMAKE BUILD-DIR SOURCE-DIR EXPECTED-FILE-LIST
set -uo pipefail
cmake=$1 build=$2 source=$3 expected=$4
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail=0
failed() {
    echo "FAIL: $*"
    fail=1
}

DESTDIR=$dest "$cmake" --install "$build" --prefix /usr >"$dest.log" 2>&1 ||
    { cat "$dest.log"; rm -f "$dest.log"; echo "FAIL: cmake --install failed"; exit 1; }
rm -f "$dest.log"

got=$(cd "$dest" && find . -not -type d | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort "$expected")
if [ "$got" != "$want" ]; then
    failed "installed files differ from $expected:"
    diff <(echo "$want") <(echo "$got")
fi

usr=$dest/usr
program=$usr/bin/quorvane
if [ -f "$program" ]; then
    [ -x "$program" ] || failed "the program is not executable"
    file -b "$program" | grep -q 'ELF .* executable' || failed "the program is no ELF executable"
    # A run path into the build tree would load the developer's libraries, or none at all.
    runpath=$(readelf -d "$program" | grep -E 'RPATH|RUNPATH' || true)
    [ -z "$runpath" ] || failed "the installed program keeps a run path: $runpath"
fi
png=$usr/share/icons/hicolor/48x48/apps/quorvane.png
[ ! -f "$png" ] || file -b "$png" | grep -q 'PNG image data, 48 x 48' ||
    failed "the 48x48 icon is $(file -b "$png")"
svg=$usr/share/icons/hicolor/scalable/apps/quorvane.svg
[ ! -f "$svg" ] || file -b "$svg" | grep -q 'SVG' || failed "the scalable icon is $(file -b "$svg")"
readme=$usr/share/doc/quorvane/readme.txt
[ ! -f "$readme" ] || cmp -s "$readme" "$source/readme.txt" ||
    failed "the installed readme.txt differs from the source's"

# The metainfo's launchable must name the installed desktop entry, and the icon it names must
# be in the tree: validate-tree checks them together.
out=$(appstreamcli validate-tree --no-net --no-color "$dest" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] || grep -Eq '^ *[EWI]:' <<<"$out"; then
    failed "appstreamcli validate-tree (exit code $rc):"
    echo "$out"
fi
out=$(desktop-file-validate "$usr/share/applications/quorvane.desktop" 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || failed "the installed desktop entry: $out"

# The manual page names readme.txt where this install put it, whatever prefix the tree was
# configured with: here /usr, and once more under another prefix.
page=$usr/share/man/man1/quorvane.1.gz
[ ! -f "$page" ] || zcat "$page" | grep -qF /usr/share/doc/quorvane/readme.txt ||
    failed "the manual page installed under /usr does not name /usr/share/doc/quorvane/readme.txt"
other=$(mktemp -d)
if DESTDIR=$other "$cmake" --install "$build" --prefix /opt/quorvane >/dev/null 2>&1; then
    page=$other/opt/quorvane/share/man/man1/quorvane.1.gz
    [ ! -f "$page" ] || zcat "$page" | grep -qF /opt/quorvane/share/doc/quorvane/readme.txt ||
        failed "the manual page installed under /opt/quorvane does not name /opt/quorvane/share/doc/quorvane/readme.txt"
else
    failed "cmake --install --prefix /opt/quorvane failed"
fi
rm -rf "$other"

[ "$fail" -eq 0 ] && echo "OK: $(echo "$got" | wc -l) files installed as expected"
exit "$fail"
