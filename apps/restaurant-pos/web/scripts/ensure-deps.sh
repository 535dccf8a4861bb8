#!/usr/bin/env bash
# Installs the web front ends' packages with `npm ci` when node_modules is missing or older
# than package-lock.json. Several build folders may call this at once: a lock serialises them.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>.npm-ci.lock
flock 9
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "ensure-deps: npm ci"
  npm ci --no-audit --no-fund
fi
