#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, header, script and CMake file of the project carries the
# SPDX license line in its first lines (after a #! line), where build systems
# and license scanners look for it.
set -u
root=${1:?usage: license_headers.sh SOURCE_DIR}
cd "$root" || exit 1
missing=0
while IFS= read -r -d '' f; do
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $f"
    missing=1
  fi
done < <(find . \( -path ./.git -o -path './build*' -o -path ./bench/data \
                   -o -path ./fuzz/corpus -o -path ./fuzz/corpus-work \) -prune -o -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' -o -name '*.s' \
              -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name 'CMakeLists.txt' \
              -o -name '*.in' -o -path ./.ci/run \) -print0)
[ "$missing" = 0 ] && echo "every source file carries its SPDX license line"
exit "$missing"
