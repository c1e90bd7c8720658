#!/usr/bin/env bash
# The Debian package as dpkg sees it: its files, its control fields, a changelog that matches
# them, and a Depends that names the package of every shared library the program actually links.
#   check-deb.sh DEB-DIR BUILT-PROGRAM EXPECTED-FILE-LIST VERSION
set -uo pipefail
debdir=$1 program=$2 expected=$3 version=$4
fail=0
failed() {
    echo "FAIL: $*"
    fail=1
}

debs=("$debdir"/*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: no .deb in $debdir"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }

got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
want=$(LC_ALL=C sort "$expected")
if [ "$got" != "$want" ]; then
    failed "the package's files differ from $expected:"
    diff <(echo "$want") <(echo "$got")
fi
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/quorvane" {print $1}')
[ "$mode" = "-rwxr-xr-x" ] || failed "/usr/bin/quorvane has mode '$mode'"

# The version the program shows, "v1.1a", is the package's upstream version.
[ "$(field Package)" = quorvane ] || failed "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || failed "Version: $(field Version), wanted $version-1"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    failed "Architecture: $(field Architecture)"
[ "$(field Section)" = sound ] || failed "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    failed "Maintainer: '$(field Maintainer)'"
[ -n "$(field Description)" ] || failed "no Description"

# The changelog's newest entry is this package: its version, by its maintainer.
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quorvane/changelog.Debian.gz |
    zcat 2>/dev/null)
entry() { dpkg-parsechangelog -l - -S "$1" <<<"$changelog" 2>/dev/null; }
[ "$(entry Version)" = "$(field Version)" ] ||
    failed "the changelog's newest entry is version '$(entry Version)', the package $(field Version)"
[ "$(entry Maintainer)" = "$(field Maintainer)" ] ||
    failed "the changelog's newest entry is by '$(entry Maintainer)', the package's Maintainer is '$(field Maintainer)'"

depends=$(field Depends)
echo "Depends: $depends"
# Package names alone, alternatives included: "a (>= 1) | b, c" gives a, b and c.
names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | grep -v '^$' | tr '\n' ' ')"
has() { [[ "$names" == *" $1 "* ]]; }
for want in libqt6widgets6 libqt6gui6 libqt6core6 libsdl2-2.0-0 librtmidi6 libjack-jackd2-0 \
    qt6-qpa-plugins libc6 libstdc++6; do
    has "$want" || failed "Depends lacks $want"
done

# Every library the built program needs comes from a Debian package that Depends names.
checked=0
while read -r lib path; do
    checked=$((checked + 1))
    real=$(readlink -f "$path")
    owner=$(dpkg -S "$real" 2>/dev/null || dpkg -S "$path" 2>/dev/null) ||
        { failed "$lib ($path) belongs to no Debian package"; continue; }
    pkg=${owner%%:*}
    has "$pkg" || failed "Depends lacks $pkg, which holds $lib"
done < <(
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    ldd "$program" | awk '$2 == "=>" {print $1, $3}' | grep -Fwf <(echo "$needed")
)
[ "$checked" -gt 0 ] || failed "found no linked libraries of $program to check"

[ "$fail" -eq 0 ] && echo "OK: $(basename "$deb") holds the expected files and covers all $checked linked libraries"
exit "$fail"
