#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Python module's tests with pytest:
#   run.sh build BUILD_DIR       against the module of the build tree
#   run.sh installed BUILD_DIR   against the module as cmake --install puts it,
#                                into a scratch prefix, found through PYTHONPATH
#   run.sh missing               the module is not built: skipped (status 77)
#   run.sh tsan                  a ThreadSanitizer tree, which builds no module: skipped
# The interpreter is $MORVEL_PYTHON, the one the module is built for. A
# missing pytest skips too. Nothing is written into the source tree (no
# bytecode, no pytest cache).
set -u
mode=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "$mode" = tsan ]; then
  echo "SKIP: no Python module under ThreadSanitizer (an interpreter built without it cannot load one); the module's thread tests run in the release and ASan trees"
  exit 77
fi
if [ "$mode" = missing ]; then
  echo "SKIP: the Python module is not built (pybind11-dev and python3-dev: bash scripts/check.sh installs them)"
  exit 77
fi
build=$(cd "$2" && pwd)
python=${MORVEL_PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import pytest' 2>/dev/null; then
  echo "SKIP: pytest not found for $python (Debian package python3-pytest)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PYTHONDONTWRITEBYTECODE=1
if [ "$mode" = installed ]; then
  cmake --install "$build" --prefix "$tmp/prefix" --component python >"$tmp/install.log" ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install of the Python module"; exit 1; }
  init=$(find "$tmp/prefix" -path '*/morvel/__init__.py')
  [ -n "$init" ] || { echo "FAIL: cmake --install put no morvel/__init__.py under the prefix"; exit 1; }
  export PYTHONPATH=${init%/morvel/__init__.py}
else
  export PYTHONPATH=$build/python
fi
export MORVEL_EXPECT_MODULE_DIR=$PYTHONPATH
export MORVEL_BUILD_DIR=$build
preload=()
if [ -n "${MORVEL_PRELOAD:-}" ]; then
  # The sanitizers' runtimes first, for an interpreter built without them;
  # the interpreter's own allocations are not the module's leaks.
  preload=(env "LD_PRELOAD=$MORVEL_PRELOAD" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
fi
cd "$tmp" && "${preload[@]}" "$python" -m pytest -q -p no:cacheprovider "$here"
