#!/usr/bin/env bash
# Installs the cloud platform's official JavaScript client, pinned by
# tests/cloud_rest/interop/package-lock.json, into a folder of the build for
# the interop test (its only user; node comes from Debian, scripts/deps.sh).
# Nothing is fetched when the folder already holds that lock's packages; npm
# uses its cache first. When npm cannot install, exits 77 with the reason, and
# the interop test is skipped with it.
#   scripts/interop_deps.sh <folder>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/tests/cloud_rest/interop"
dest="$1"
mkdir -p "$dest"
cp "$src/package.json" "$src/package-lock.json" "$src/official_client.mjs" "$dest/"
stamp="$dest/node_modules/.installed-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$src/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed (scripts/deps.sh installs nodejs and npm): the official client's interop test is skipped"
  exit 77
fi
cd "$dest"
if ! npm ci --ignore-scripts --no-audit --no-fund --prefer-offline --fetch-retries=1 --fetch-timeout=60000 \
    >"$dest/npm-ci.log" 2>&1; then
  echo "npm could not install the official client (offline? see $dest/npm-ci.log): the interop test is skipped"
  tail -5 "$dest/npm-ci.log" || true
  exit 77
fi
cp package-lock.json "$stamp"
