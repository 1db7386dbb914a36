#!/usr/bin/env bash
# Installs what is missing, builds Velorama and starts it: the main window with
# the workspace, the performance listening to system audio. Quit Velorama
# (Ctrl+Q) or closing the main window ends it. Arguments go to the program
# (files it opens). The stage program alone is build/tools/velorama-stage.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target velorama
exec "$root/build/src/app/velorama" "$@"
