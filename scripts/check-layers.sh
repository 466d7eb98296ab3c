#!/usr/bin/env bash
# Checks that the core's folders form a graph without cycles: a file of a
# folder includes headers of its own folder and of the folders before it in
# the order below, never of one after it. The same order links the folders'
# libraries (src/tools/CMakeLists.txt), so an edge this check misses still
# fails the link. Prints every back edge; exit 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src/tools"
order=(common address exchange reading credentials settings apply fleet journal change site)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
for dir in */; do
  folder=${dir%/}
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/tools/$folder is not in the folder order of $0" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line used; do
    if [ -z "${rank[$used]+set}" ] || [ "${rank[$used]}" -gt "${rank[$folder]}" ]; then
      echo "src/tools/$file:$line: $folder includes $used, which comes after it" >&2
      status=1
    fi
  done < <(grep -nHoE '#include "[a-z]+/' "$folder"/*.h "$folder"/*.cpp | sed -E 's|#include "([a-z]+)/|\1|')
done
exit $status
