#!/usr/bin/env bash
# Builds and starts Portulan from the runnable tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -x build/Portulan/bin/portulan ]; then
  exec build/Portulan/bin/portulan
fi
echo "Built build/Portulan; the program itself is not built yet."
