#!/usr/bin/env bash
# A library calls into itself, the libraries below it and the runtime only:
# each symbol its archive leaves undefined must not be defined by another
# library of the tree that is not below it. Symbols no library of the tree
# defines are the runtime's; the programs' links resolve them.
#   calls_below.sh NM NAME:ARCHIVE:BELOW,BELOW,... ...
set -euo pipefail

nm=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
declare -A below
for unit in "$@"; do
  IFS=: read -r name archive lower <<<"$unit"
  names+=("$name")
  below[$name]=${lower//,/ }
  "$nm" -g --defined-only "$archive" | awk 'NF >= 3 { print $3 }' | sort -u >"$work/$name.defined"
  # "archive:member: U symbol", kept as "symbol member" to say who calls.
  "$nm" -A -g --undefined-only "$archive" |
    awk 'NF >= 3 { n = split($1, where, ":"); print $NF, where[n - 1] }' |
    sort -u >"$work/$name.calls"
  cut -d' ' -f1 "$work/$name.calls" | sort -u >"$work/$name.undefined"
done

demangle() {
  if command -v c++filt >/dev/null; then c++filt "$1"; else echo "$1"; fi
}

found=0
for name in "${names[@]}"; do
  reach=("$work/$name.defined")
  for lower in ${below[$name]}; do
    if [[ ! -f $work/$lower.defined ]]; then
      echo "calls_below: $name is above $lower, which is not given" >&2
      exit 2
    fi
    reach+=("$work/$lower.defined")
  done
  sort -u "${reach[@]}" | comm -23 "$work/$name.undefined" - >"$work/$name.outside"
  for other in "${names[@]}"; do
    [[ $other == "$name" ]] && continue
    while read -r symbol; do
      members=$(awk -v s="$symbol" '$1 == s { print $2 }' "$work/$name.calls" | paste -sd, -)
      echo "$name ($members) calls $(demangle "$symbol"), defined in $other, which is not below it"
      found=$((found + 1))
    done < <(comm -12 "$work/$name.outside" "$work/$other.defined")
  done
done
if ((found > 0)); then
  echo "calls that leave their layer upward or sideways: $found"
  exit 1
fi
echo "${#names[@]} libraries call only into themselves, the libraries below them and the runtime"
