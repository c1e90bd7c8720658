#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as the desktop and software centres read them.
# Both validators let some problems pass with exit code 0 ("will be fatal in the future",
# infos), so any finding at all fails here; only AppStream's pedantic notes are let through.
#   validate-metadata.sh DESKTOP-FILE METAINFO-FILE
set -uo pipefail
desktop=$1 metainfo=$2
fail=0

out=$(desktop-file-validate "$desktop" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
    echo "FAIL: desktop-file-validate $desktop (exit code $rc):"
    echo "$out"
    fail=1
fi

out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] || grep -Eq '^ *[EWI]:' <<<"$out"; then
    echo "FAIL: appstreamcli validate $metainfo (exit code $rc):"
    echo "$out"
    fail=1
fi

[ "$fail" -eq 0 ] && echo "OK: $desktop and $metainfo validate cleanly"
exit "$fail"
