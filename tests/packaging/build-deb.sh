#!/usr/bin/env bash
# Builds the Debian package from the build tree into OUT-DIR, which then holds that one .deb.
#   build-deb.sh CPACK BUILD-DIR OUT-DIR
set -euo pipefail
cpack=$1 build=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out"
debs=("$out"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $out"; exit 1; }
echo "built ${debs[0]}"
