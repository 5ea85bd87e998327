#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages morvel (the programs, morvel-syms and
# morvel-image among them, and their manual pages),
# libmorvel-dev (headers, static library, CMake package, pkg-config file) and
# python3-morvel (the Python module for Debian's python3):
#   bash scripts/package.sh [BUILD_DIR]     (default build/package)
# configures BUILD_DIR for /usr with Debian's hardening flags, builds it and
# runs cpack; the packages land in BUILD_DIR/packages/. Needs, besides the
# compiler and CMake, the Debian packages dpkg-dev (dpkg-buildflags,
# dpkg-shlibdeps), libelf-dev (morvel-syms and morvel-list belong in the
# package), pybind11-dev and python3-dev (the Python module).
set -eEuo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/package}

# A failing step says which step and which command failed; the last line
# says whether the packages were built.
step=start
trap 'echo "package.sh: step \"$step\" failed: $BASH_COMMAND (exit status $?, line $LINENO)" >&2' ERR
finish() {
  [ "$1" = 0 ] || echo "== package.sh: FAILED in step \"$step\" (exit status $1)" >&2
}
trap 'finish $?' EXIT
step="tools"

for tool in dpkg-buildflags dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package.sh: $tool not found (Debian package dpkg-dev)" >&2
    exit 1
  fi
done

# The same source gives the same packages: file times and the changelog's
# date are those of the last commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

# Debian's compiler and linker flags for packages, with every hardening
# feature, without -g (the packages ship no debugging symbols).
step="compiler flags (dpkg-buildflags)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
strip_g() { local f out=(); for f in $1; do [ "$f" = -g ] || out+=("$f"); done; echo "${out[*]}"; }
cxxflags=$(strip_g "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)")
cflags=$(strip_g "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)")
ldflags=$(dpkg-buildflags --get LDFLAGS)

step="configure"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMORVEL_TESTS=OFF -DBUILD_SHARED_LIBS=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_C_FLAGS=$cflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" >/dev/null
step="build"
cmake --build "$dir" -j "$(nproc)"
if [ ! -x "$dir/imagetool/morvel-image" ]; then
  echo "package.sh: morvel-image was not built" >&2
  exit 1
fi
for prog in syms/morvel-syms list/morvel-list; do
  if [ ! -x "$dir/$prog" ]; then
    echo "package.sh: ${prog#*/} was not built: install libelf-dev, then run this again" >&2
    exit 1
  fi
done
if ! ls "$dir"/python/morvel/_morvel.*.so >/dev/null 2>&1; then
  echo "package.sh: the Python module was not built: install pybind11-dev and python3-dev, then run this again" >&2
  exit 1
fi

step="cpack"
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/packages/*.deb
echo "== package.sh: the packages are built in $dir/packages"
