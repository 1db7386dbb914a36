#!/usr/bin/env bash
# Installs what is missing, builds Velorama and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target velorama
exec "$root/build/src/app/velorama" "$@"
