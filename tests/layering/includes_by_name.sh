#!/usr/bin/env bash
# Every include names its header from a view directory ("link/frame.h"), never
# by a path with ".." or from the root, which would find a header of any
# folder whatever the layers allow.
#   includes_by_name.sh DIRECTORY...
set -euo pipefail

by_path='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](/|([^">]*/)?\.\.[/">])'
found=$(grep -rnE "$by_path" --include='*.h' --include='*.hpp' --include='*.cpp' \
          --include='*.cc' --include='*.c' --include='*.inc' "$@" || true)
if [[ -n $found ]]; then
  echo "$found"
  echo "includes naming a header by a path around the view directories: $(wc -l <<<"$found")"
  exit 1
fi
echo "every include under $* names its header from a view directory"
