#!/usr/bin/env bash
# The manual page as the package ships it: gzipped where man looks for it, free of groff
# warnings, naming the program's version, with the sections and subjects it must cover, and
# pointing to a readme.txt that the package really holds.
# With the packaged program's --help beside it, every option the program offers is on the page.
#   check-manpage.sh DEB-DIR VERSION
set -uo pipefail
debdir=$1 version=$2
debs=("$debdir"/*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "FAIL: no .deb in $debdir"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
page=$root/usr/share/man/man1/quorvane.1.gz
[ -f "$page" ] || { echo "FAIL: the package has no usr/share/man/man1/quorvane.1.gz"; exit 1; }
gzip -t "$page" || { echo "FAIL: $page is no gzip file"; exit 1; }
fail=0
failed() {
    echo "FAIL: $*"
    fail=1
}

warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ -z "$warnings" ] || failed "groff -man -ww -z (exit code $rc): $warnings"

# Plain text, one paragraph a line, so phrases are found whole.
text=$(zcat "$page" | groff -man -Tascii -P-cbou -rLL=1000n 2>/dev/null)
while IFS= read -r want; do
    grep -qF -- "$want" <<<"$text" || failed "the page lacks \"$want\""
done <<EOT
NAME
SYNOPSIS
OPTIONS
EXIT STATUS
ENVIRONMENT
FILES
SEE ALSO
quorvane [OPTION]
-h, --help
-v, --version
"Quorvane v$version"
--list-devices
--minimized
XDG_CONFIG_HOME
JACK_DEFAULT_SERVER
\$XDG_CONFIG_HOME/quorvane/quorvane.ini
~/.config/quorvane/quorvane.ini
default.qv
[Button0]
[Button14]
joy_period
midi_system
hold_time
PLAYING A SET
Quorvane $version
EOT

# The options the program itself lists, without a display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$root/usr/bin/quorvane" --help 2>&1)
[ -n "$help" ] || failed "quorvane --help printed nothing"
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    [ "$option" = --help-all ] && continue # Qt's own, for its window options
    grep -qF -- "$option" <<<"$text" || failed "quorvane --help offers $option; the page does not"
done

readmes=$(grep -o '/[^ ,]*/readme\.txt' <<<"$text" | sort -u)
[ -n "$readmes" ] || failed "the page names no readme.txt"
for f in $readmes; do
    [ -f "$root$f" ] || failed "the page names $f, which the package does not hold"
done

[ "$fail" -eq 0 ] && echo "OK: the manual page passes groff -ww and covers what it must"
exit "$fail"
