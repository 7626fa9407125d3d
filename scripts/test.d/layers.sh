#!/usr/bin/env bash
# The program's layers include only downwards, in the order app/CMakeLists.txt gives (a second
# or so; scripts/check-layers.py says what it checks).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
python3 "$root/scripts/check-layers.py" "$root/app"
