#!/usr/bin/env bash
# The platform layer serves the program and knows nothing of it: no source
# under src/platform/ includes the program's own folders.
set -euo pipefail
platform=$1
test -f "$platform/host.hpp" || { echo "no platform layer at $platform" >&2; exit 1; }
if grep -rnE '#include "(console|simulation)/' "$platform"; then
  echo "src/platform/ includes code that is above it" >&2
  exit 1
fi
