#!/usr/bin/env bash
# Fails when a source file of the application is longer than the limit,
# listing each such file with its line count.
#   scripts/check-file-length.sh [source-folder] [limit]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)/Vantrel_Troving_Tool}"
limit="${2:-800}"
[[ -d "$root" ]] || { echo "no such folder: $root" >&2; exit 2; }
long=$(find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) \
         -exec wc -l {} + | awk -v limit="$limit" '$2 != "total" && $1 > limit { print $1, $2 }' | sort -rn)
if [[ -n "$long" ]]; then
  echo "source files over $limit lines:"
  while read -r count path; do echo "  ${path#"$root"/} ($count)"; done <<<"$long"
  exit 1
fi
