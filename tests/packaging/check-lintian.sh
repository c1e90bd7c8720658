#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it: no error and no warning. Informational
# notes and the overrides the package ships are printed, so the log shows what was let pass.
#   check-lintian.sh DEB-DIR MAINTAINER-GIVEN
# MAINTAINER-GIVEN is 0 when the tree was configured without a maintainer: the package then
# names the author's placeholder address, which lintian rightly rejects, so the check is
# skipped (77) rather than failed.
set -uo pipefail
debdir=$1 maintainer_given=$2
if [ "$maintainer_given" = 0 ]; then
    echo "SKIP: no maintainer given; configure with -DQUORVANE_MAINTAINER_NAME=... and" \
        "-DQUORVANE_MAINTAINER_MAIL=... to check the package with lintian"
    exit 77
fi
debs=("$debdir"/*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: no .deb in $debdir"; exit 1; }

# lintian warns on stderr that it runs as root; only its findings matter here. Overridden tags
# are left out of the run: shown, they would count towards --fail-on.
out=$(lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" 2>/dev/null)
rc=$?
echo "$out"
overrides=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/quorvane 2>/dev/null)
[ -z "$overrides" ] || printf -- '--- overrides the package ships\n%s\n---\n' "$overrides"
if [ "$rc" -ne 0 ] || grep -q '^[EW]: ' <<<"$out"; then
    echo "FAIL: lintian found errors or warnings (exit code $rc)"
    exit 1
fi
echo "OK: lintian finds no error or warning in $(basename "$deb")"
