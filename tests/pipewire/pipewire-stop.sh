#!/usr/bin/env bash
# Stops what pipewire-start.sh started and removes its runtime directory.
# Usage: pipewire-stop.sh DIR
set -euo pipefail
dir=${1:?runtime directory}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR
. "$here/pipewire-common.sh"
stop_all
[[ -O $dir ]] && rm -rf "$dir"
exit 0
