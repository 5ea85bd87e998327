#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite. First installs, from Debian's packages, whatever the
# tests need and this machine lacks (as root with apt-get, through sudo when
# it needs no password; otherwise it stops and prints the command to run).
# Then builds the tool and its tests in every configuration below (optimised,
# AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer) and runs
# every test of each build, the last (scalar) without the vector paths. The
# tests of what is the same in every build (the shared library, its ABI, a
# parent project, the installed Python module) run in the release build only,
# and the install in all but the scalar one: the others would only repeat them.
# Then cross-builds for aarch64, big-endian MIPS and Windows and runs the
# unit tests and the golden cases there under qemu-user and wine
# (scripts/cross.sh). Then builds the Debian packages, checks them with
# lintian, installs them, uses what they installed and removes them again
# (when this machine has neither installed; otherwise they are used unpacked
# in the build folder and the installed ones are left as they are).
# Ends with the list of skipped tests and the tool each one missed, and a
# last line that says whether everything passed; a failing step is named
# with its command.
set -eEuo pipefail
cd "$(dirname "$0")/.."

step=start
said=
started=$SECONDS
# on_error STATUS LINE COMMAND, the ERR trap: names the step and the command.
on_error() {
  echo "check.sh: step \"$step\" failed: $3 (exit status $1, line $2)" >&2
}
trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR
finish() {
  local status=$1
  rm -rf "$tmp"
  if [ "$status" != 0 ] && [ -z "$said" ]; then
    echo "== FAILED in step \"$step\" (exit status $status) after $((SECONDS - started)) s"
  fi
}
# Temporary files of the builds and the tests stay in the build folder and
# are removed at the end (apt-get, whose download user could not write
# there, keeps the system's).
tmp=$PWD/build/tmp
trap 'finish $?' EXIT

# Debian packages the build and the tests need: the one list, read by .ci/run
# too. Add new needs to the group they belong to.
packages=(
  # the build: compiler, CMake, Ninja (used when present)
  g++ cmake ninja-build
  # the unit tests
  libgtest-dev libgmock-dev
  # the peer tests: GNU binutils, gcc and g++ for MIPS (g++: the C++ program of the morvel-syms test), SRecord, xxd, the comparison scripts
  binutils-mips-linux-gnu gcc-mips-linux-gnu g++-mips-linux-gnu srecord xxd python3
  # the linked little-endian MIPS16 programs of the peer tests
  binutils-mipsel-linux-gnu gcc-mipsel-linux-gnu
  # morvel-list: the validator of its JSON lines, jq of its manual's example
  python3-jsonschema jq
  # the fuzz targets (fuzz/run.sh, run by CI): clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # morvel-syms, the symbol tool: elfutils' libelf, found through pkg-config
  libelf-dev pkg-config
  # the Python module (python/) and its tests, for Debian's own python3;
  # the benchmark's peer, the common disassembler's binding
  pybind11-dev python3-dev python3-pytest python3-capstone
  # the pictures (the memory map, the listing page): rendered in headless
  # Chromium, the page checked by an HTML5 parser
  chromium python3-html5lib
  # the C++ side of the instruction-decoding benchmark's peer (bench/decode.cpp)
  libcapstone-dev
  # the ABI record of the shared library (scripts/abi.sh, the abi test): abidw, abidiff
  abigail-tools
  # the Debian packages (scripts/package.sh, then installed and used): their
  # checker, dpkg-shlibdeps and dpkg-buildflags, man -w
  lintian dpkg-dev man-db
  # the other hosts (scripts/cross.sh): cross compilers for aarch64 and Windows
  # (MIPS: above), qemu-user and wine to run them, GoogleTest's sources to
  # build it for each
  g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix qemu-user wine64 googletest
)

# The build configurations: a name and its CMake flags. The build tree of
# NAME is build/NAME.
configs=(release asan tsan scalar)
config_flags() {
  case $1 in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    # the scalar fallbacks of the vector paths, which other processors run
    scalar) flags=(-DCMAKE_BUILD_TYPE=Release -DMORVEL_SCALAR=ON) ;;
    # The sanitizer builds keep line tables only (-g1): their reports name
    # file and line, and the builds take a fifth less time than with -g.
    asan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DMORVEL_SANITIZE=ON) ;;
    tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DMORVEL_TSAN=ON) ;;
    *) echo "check.sh: unknown configuration $1" >&2; exit 1 ;;
  esac
}

# Installs the packages of the list that are not installed yet, in one
# apt-get call; nothing when all are there.
install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "== not a Debian system: make sure these (Debian names) are installed: ${packages[*]}"
    return
  fi
  local missing=() p
  for p in "${packages[@]}"; do
    [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) == ii* ]] || missing+=("$p")
  done
  [ ${#missing[@]} = 0 ] && return
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  local install=(install -y --no-install-recommends "${missing[@]}")
  local as_root=()
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      as_root=(sudo -n)
    else
      local cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
      echo "check.sh: the tests need Debian packages that are not installed: ${missing[*]}" >&2
      echo "Install them as root, then run this script again:" >&2
      if command -v sudo >/dev/null 2>&1; then
        echo "  sudo sh -c '$cmd'" >&2
      else
        echo "  su -c '$cmd'" >&2
      fi
      exit 1
    fi
  fi
  echo "== installing ${missing[*]}"
  "${as_root[@]}" "${apt[@]}" -q update
  "${as_root[@]}" "${apt[@]}" -q "${install[@]}"
}

# collect_skipped CONFIG LOG SUMMARY: appends "CONFIG TEST: reason" for every
# test that ctest's SUMMARY lists as skipped, the reason being the "SKIP:"
# line of the test's output in LOG (ctest's LastTest.log), else its last line.
skipped=()
collect_skipped() {
  local config=$1 log=$2 summary=$3 name reason
  while read -r name; do
    reason=$(awk -v t="$name" '
      { line = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", line) }
      line == t && line != $0 { inside = 1; next }
      inside && /^<end of output>/ { if (last != "") print last; exit }
      inside && /SKIP: / { sub(/.*SKIP: /, ""); print; exit }
      inside && NF && !/^-+$/ { last = $0 }' "$log")
    skipped+=("$config $name: ${reason:-no reason given}")
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Skipped)$/\1/p' "$summary")
}

report_skipped() {
  [ ${#skipped[@]} = 0 ] && return
  echo "== skipped tests (${#skipped[@]}): each names the tool it missed"
  printf '  %s\n' "${skipped[@]}"
}

# fail_step STATUS: the closing lines of a failed step whose failures are
# listed above it (a failed ctest run, a failed cross run).
fail_step() {
  report_skipped
  said=1
  echo "== FAILED in step \"$step\" (exit status $1) after $((SECONDS - started)) s; the failures are listed above"
  exit "$1"
}

step="installing the packages the tests need"
install_missing
mkdir -p "$tmp"
export TMPDIR=$tmp

jobs=$(nproc)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# The time of each stage, for the closing line.
times=()
step_start=$SECONDS
for config in "${configs[@]}"; do
  dir=build/$config
  config_flags "$config"
  step="$config build"
  echo "== $config build"
  cmake -S . -B "$dir" "${generator[@]}" "${flags[@]}" -DMORVEL_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  step="$config tests"
  echo "== $config tests"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" |
    tee "$dir/ctest.summary" || status=$?
  collect_skipped "$config" "$dir/Testing/Temporary/LastTest.log" "$dir/ctest.summary"
  [ "$status" = 0 ] || fail_step "$status"
  times+=("$config $((SECONDS - step_start)) s")
  step_start=$SECONDS
done

# The Debian packages of scripts/package.sh, built and checked with lintian,
# then used as installed: the programs run, the manual pages are found,
# clients build with pkg-config and with find_package(morvel) against the
# installed files, the documentation and its examples are there.
#
# The machine is left as it was found. When dpkg knows neither package (the
# usual case), they are installed with apt-get, used and purged again: the
# whole path of a user's installation, dependencies and all. When either is
# installed (or was, and left its configuration), the user's packages are not
# touched: apt-get only simulates the installation (the dependencies), and
# the new packages are used unpacked into the build folder, each file at its
# place below that folder. Installing needs root (or sudo without a
# password); unpacking does not.
package_names=(morvel libmorvel-dev python3-morvel)
# What dpkg knows of the two packages: "NAME STATUS VERSION" per line, STATUS
# "-" for a package it does not know.
package_state() {
  local name line
  for name in "${package_names[@]}"; do
    line=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' "$name" 2>/dev/null || true)
    case $line in
      "" | "un "*) echo "$name -" ;;
      *) echo "$name $line" ;;
    esac
  done
}

package_test() {
  local as_root=()
  if ! command -v dpkg-query >/dev/null 2>&1; then
    skipped+=("packages debian_packages: not a Debian system (dpkg)")
    return
  fi
  local before
  before=$(package_state)
  local installed_before=
  grep -qv ' -$' <<<"$before" && installed_before=1
  if [ -z "$installed_before" ] && [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      as_root=(sudo -n)
    else
      echo "== packages: skipped, installing them needs root or sudo without a password"
      skipped+=("packages debian_packages: needs root or sudo without a password (apt-get install)")
      return
    fi
  fi
  local dir=build/package work=build/package/use root=
  step="packages build"
  echo "== packages build"
  if ! bash scripts/package.sh "$dir" >/dev/null 2>"$dir.log"; then
    cat "$dir.log" >&2
    return 1
  fi
  local debs=("$dir"/packages/*.deb)
  local version out
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$dir/CMakeCache.txt")
  step="packages: versions"
  if ! out=$(cmake -DVERSION="$version" -DBUILD_DIR="$dir" "-DDEBS=$(IFS=';'; echo "${debs[*]}")" \
      -P tests/install/check_version.cmake 2>&1); then
    echo "$out" >&2
    return 1
  fi
  echo "${out##*$'\n'}"
  step="packages: lintian"
  echo "== packages: lintian"
  # lintian warns when run as root; its findings follow.
  lintian --fail-on error "${debs[@]}" 2> >(grep -v 'running with root privileges' >&2 || true)
  local apt=(env -u TMPDIR DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y)
  if [ -n "$installed_before" ]; then
    echo "== packages: dpkg knows $(awk '$2 != "-" { printf "%s%s %s", (n++ ? ", " : ""), $1, $3 }' <<<"$before"): left as they are; the new packages are used unpacked into $dir/root"
    step="packages: dependencies (apt-get install --simulate)"
    "${apt[@]}" install --simulate "${debs[@]/#/./}" >"$dir/apt.log" 2>&1 ||
      { cat "$dir/apt.log" >&2; return 1; }
    step="packages: unpack"
    root=$dir/root
    rm -rf "$root" && mkdir -p "$root"
    local deb
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
  else
    step="packages: install"
    echo "== packages: install, use, remove"
    "${as_root[@]}" "${apt[@]}" install "${debs[@]/#/./}" >"$dir/apt.log" 2>&1 ||
      { cat "$dir/apt.log" >&2; return 1; }
  fi
  # Used in a subshell that stops at the first failure and names it; the
  # packages are removed (or the state checked) whatever the result.
  local status
  step="packages: use"
  trap - ERR
  set +e
  (set -eE; trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR; package_use "$work" "$version" "$root")
  status=$?
  set -e
  trap 'on_error $? $LINENO "$BASH_COMMAND"' ERR
  if [ -z "$installed_before" ]; then
    step="packages: remove"
    "${as_root[@]}" "${apt[@]}" remove --purge "${package_names[@]}" >"$dir/apt.log" 2>&1 ||
      { cat "$dir/apt.log" >&2; return 1; }
    if [ -e /usr/bin/morvel ] || [ -e /usr/include/morvel ] || [ -e /usr/lib/python3/dist-packages/morvel ]; then
      echo "packages: files left after removing the packages" >&2
      return 1
    fi
  fi
  step="packages: the machine as found"
  local after
  after=$(package_state)
  if [ "$after" != "$before" ]; then
    echo "packages: dpkg's state of the packages changed; before:" >&2
    echo "$before" >&2
    echo "after:" >&2
    echo "$after" >&2
    return 1
  fi
  echo "packages: dpkg's state of ${package_names[*]} is as before: $(awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, ($2 == "-" ? "not installed" : $2 " " $3) }' <<<"$after")"
  if [ "$status" != 0 ]; then
    step="packages: use"
    return "$status"
  fi
}

# package_use WORK VERSION ROOT: uses the packages' files below ROOT ("" for
# the installed packages). Runs with set -e: stops at the first thing that
# does not work, and says what.
package_use() {
  local work=$1 version=$2 root=$3
  rm -rf "$work" && mkdir -p "$work"
  local built=build/${configs[0]} usr=$root/usr
  "$usr/bin/morvel" examples/hello.srec > "$work/hello.lst" 2> "$work/hello.err"
  "$built/morvel" examples/hello.srec 2> "$work/built.err" | cmp - "$work/hello.lst"
  cmp "$work/built.err" "$work/hello.err"
  echo "$usr/bin/morvel examples/hello.srec: the listing, as the ${configs[0]} build writes it"
  if [ -z "$root" ]; then
    echo "man -w morvel: $(man -w morvel)"
    man -w morvel-syms >/dev/null
    man -w morvel-list >/dev/null
  else
    echo "man -M $usr/share/man -w morvel: $(man -M "$usr/share/man" -w morvel)"
    man -M "$usr/share/man" -w morvel-syms >/dev/null
    man -M "$usr/share/man" -w morvel-list >/dev/null
  fi
  mips-linux-gnu-gcc -c -O1 -o "$work/hello.o" examples/hello.c
  "$usr/bin/morvel-syms" "$work/hello.o" > "$work/hello.s4"
  grep -q '^S4' "$work/hello.s4"
  "$built/syms/morvel-syms" "$work/hello.o" | cmp - "$work/hello.s4"
  echo "morvel-syms hello.o: the S4 records, as the ${configs[0]} build writes them"
  "$usr/bin/morvel-list" examples/hello.srec > "$work/hello.list"
  "$built/list/morvel-list" examples/hello.srec | cmp - "$work/hello.list"
  [ -f "$usr/share/bash-completion/completions/morvel-list" ]
  echo "morvel-list examples/hello.srec: the listing, as the ${configs[0]} build writes it; its bash completion"
  local flags pkg_config=(pkg-config)
  if [ -n "$root" ]; then
    local pc
    pc=$(find "$usr" -name morvel.pc)
    pkg_config=(env "PKG_CONFIG_PATH=$(dirname "$pc")" pkg-config "--define-variable=prefix=$PWD/$usr")
  fi
  flags=$("${pkg_config[@]}" --cflags --libs morvel)
  flags=${flags% }
  # shellcheck disable=SC2086 # the flags are words
  g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/app-pc" tests/install/client/main.cpp $flags
  "$work/app-pc" | cmp - tests/install/client/expected.txt
  # shellcheck disable=SC2086
  g++ -std=c++20 -o "$work/version" tests/install/version_probe.cpp $flags
  [ "$("$work/version")" = "$version $version $version" ]
  echo "pkg-config --cflags --libs morvel ($flags): the client builds and runs, version $version"
  # The documentation of libmorvel-dev: docs/library.md and its examples,
  # which build and print what the source tree's copies print.
  local doc=$usr/share/doc/libmorvel-dev example name
  zcat "$doc/library.md.gz" | cmp - docs/library.md
  for example in docs/examples/*.cpp; do
    name=$(basename "$example" .cpp)
    cmp "$doc/examples/$name.cpp" "$example"
    # shellcheck disable=SC2086
    g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/$name" "$doc/examples/$name.cpp" $flags
    "$work/$name" examples/hello.srec | cmp - "docs/examples/$name.out"
  done
  echo "$doc: library.md and its examples, which build and run with the packaged library"
  local cmake_dir=()
  [ -n "$root" ] && cmake_dir=("-Dmorvel_DIR=$PWD/$(dirname "$(find "$usr" -name morvelConfig.cmake)")")
  cmake -S tests/install/client -B "$work/client" "${cmake_dir[@]}" >/dev/null
  cmake --build "$work/client" >/dev/null
  "$work/client/app" | cmp - tests/install/client/expected.txt
  echo "find_package(morvel): the client builds and runs"
  # python3-morvel: Debian's python3 imports the module from its package
  # folder and lists as the tool does.
  local site=$usr/lib/python3/dist-packages
  [ -f "$site/morvel/py.typed" ] && [ -f "$site/morvel/_morvel.pyi" ]
  PYTHONPATH=${root:+$site} /usr/bin/python3 -c 'import os, sys, morvel
assert os.path.realpath(morvel.__file__).startswith(sys.argv[1] + "/"), morvel.__file__
r = morvel.load("examples/hello.srec")
sys.stdout.write(r.image.as_listing(r.symbols))' "$(cd "$site" && pwd -P)" | cmp - "$work/hello.lst"
  echo "python3-morvel: /usr/bin/python3 imports morvel from $site and lists as morvel does"
}

# The other hosts; the tests each leaves out join the list of skipped ones.
step="cross (scripts/cross.sh)"
status=0
bash scripts/cross.sh | tee build/cross.log || status=$?
while IFS= read -r line; do
  skipped+=("cross-$line")
done < <(sed -n 's/^   skipped on \([^:]*\): /\1 /p' build/cross.log)
[ "$status" = 0 ] || fail_step "$status"
times+=("cross $((SECONDS - step_start)) s")
step_start=$SECONDS

package_test
times+=("packages $((SECONDS - step_start)) s")
step="summary"
report_skipped
done_in="${configs[*]}, on aarch64, MIPS and Windows (scripts/cross.sh) and the Debian packages"
stages=$(IFS=,; echo "${times[*]}")
took="$((SECONDS - started)) s (${stages//,/, })"
if [ ${#skipped[@]} = 0 ]; then
  echo "== all tests passed in: $done_in; $took"
else
  echo "== all tests that ran passed in: $done_in; ${#skipped[@]} skipped (listed above); $took"
fi
