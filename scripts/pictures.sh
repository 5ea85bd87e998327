#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/memory-map.png and docs/listing-page.png again: the screenshots
# that the Python module's picture tests take in headless Chromium.
#   scripts/pictures.sh [BUILD_DIR]    (default build/release, with the module built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
MORVEL_DOCS_PICTURES=$PWD/docs MORVEL_REQUIRE_PEERS=1 PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python/test_pictures.py
ls -l docs/memory-map.png docs/listing-page.png
