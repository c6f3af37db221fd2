#!/usr/bin/env bash
# Sets up the machine, builds Zarvel and runs its main job.
# Until the jam server and the headless client exist, the main job is the
# build itself: it lists what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
echo
echo "Zarvel built in $PWD/build:"
find build -maxdepth 3 \( -name 'libzarvel_*.a' -o -name 'zarvel-*' \) -type f | sort | sed 's/^/  /'
for tool in build/server/zarvel-server build/tools/zarvel-cli; do
  if [ -x "$tool" ]; then "$tool" --help || true; fi
done
