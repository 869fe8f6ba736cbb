#!/usr/bin/env bash
# Holds the layers of scripts/layers.txt:
#  - no file under src/ includes a header of a layer its folder may not use;
#  - no logic library (torvel_<layer>) links Qt Widgets, and no library links a
#    library of a layer it may not use (read from CMake's own dependency graph).
# Usage: scripts/check-layers.sh [build-dir]. Exits 1 and lists every breach.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TORVEL_BUILD_DIR:-build}}
table=scripts/layers.txt
fail=0

declare -A uses
order=()
while read -r layer rest; do
  [[ -z "$layer" || "$layer" == \#* ]] && continue
  uses[$layer]=" $rest "
  order+=("$layer")
done < "$table"

# allowed <folder> <used>: whether code in folder (store, store/windows) may use used.
allowed() {
  local folder=$1 used=$2 layer=${1%%/*} ulayer=${2%%/*}
  [[ -v uses[$layer] ]] || return 1
  [[ "${uses[$layer]}" == *" * "* ]] && return 0
  [[ "$used" == "$folder" ]] && return 0
  if [[ "$folder" == */windows ]]; then
    [[ "$used" == "$layer" || "$used" == shell/windows ]] && return 0
    [[ "${uses[$layer]}" == *" $ulayer "* ]] && return 0
  else
    [[ "$used" != */windows && "${uses[$layer]}" == *" $used "* ]] && return 0
  fi
  return 1
}

# 1. Includes.
while IFS= read -r -d '' f; do
  rel=${f#src/}
  folder=${rel%/*}
  layer=${folder%%/*}
  if [[ ! -v uses[$layer] ]]; then
    echo "layers: src/$folder is not in $table"; fail=1; continue
  fi
  while IFS= read -r inc; do
    used=${inc%/*}
    [[ -v uses[${used%%/*}] ]] || continue   # not a header of ours
    if ! allowed "$folder" "$used"; then
      echo "layers: $f includes \"$inc\" ($folder may not use $used)"; fail=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

# 2. Links, from CMake's dependency graph (one file per target).
gv="$build/layers/deps.dot"
rm -rf "$build/layers" && mkdir -p "$build/layers"
cmake -S . -B "$build" --graphviz="$gv" >/dev/null
target_folder() {  # torvel_store_windows -> store/windows; other names -> ""
  local t=${1#torvel_}
  [[ "$1" == torvel_* ]] || return 0
  if [[ "$t" == *_windows ]]; then echo "${t%_windows}/windows"; else echo "$t"; fi
}
for layer in "${order[@]}"; do
  for folder in "$layer" "$layer/windows"; do
    target=torvel_${folder/\/windows/_windows}
    [[ -f "$gv.$target" ]] || continue
    libs=$(sed -n 's/.*label = "\([^"]*\)".*/\1/p' "$gv.$target" | sort -u)
    if [[ "$folder" != */windows && "${uses[$layer]}" != *" * "* ]] &&
       grep -qx 'Qt6::Widgets' <<<"$libs"; then
      echo "layers: $target (logic) links Qt6::Widgets"; fail=1
    fi
    for lib in $libs; do
      used=$(target_folder "$lib")
      [[ -n "$used" && -v uses[${used%%/*}] ]] || continue
      # shell/windows brings the shell with it.
      [[ "$folder" == */windows && "$used" == shell ]] && continue
      if ! allowed "$folder" "$used"; then
        echo "layers: $target links $lib ($folder may not use $used)"; fail=1
      fi
    done
  done
done

[ $fail = 0 ] && echo "layers: ok"
exit $fail
