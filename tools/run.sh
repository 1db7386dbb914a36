#!/usr/bin/env bash
# Installs what is missing, builds Velorama and starts it: the performance
# plays on live system audio in a window. Until the application shell exists
# this is the stage program (velorama-stage); Escape or closing the window
# ends it. Arguments go to it (see README: --world, --source, --display, …).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target velorama-stage
# The session starts on a journey world this build cannot draw yet, so the
# stage opens on one it can; a --world given here wins.
exec "$root/build/tools/velorama-stage/velorama-stage" --window 1280x720 --world "Tidal Horizon" "$@"
