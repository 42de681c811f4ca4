#!/usr/bin/env bash
# The main job: builds tanrel and runs a login. (Until the development service lands this shows
# the usage and what a login against an unreachable service reports.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
build/tanrel help
build/tanrel login http://127.0.0.1:1 --code demo || true
