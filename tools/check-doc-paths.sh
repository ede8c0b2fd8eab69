#!/usr/bin/env bash
# Keeps a document's references to the code true. A paragraph, list item, table row or heading
# is one part; in each part:
#   - every repository path in backticks (src/..., tests/..., tools/..., bench/..., fuzz/...,
#     docs/..., schemas/..., examples/..., or a root file such as `CMakeLists.txt`) must exist;
#     a <placeholder> in it stands for any name, and then at least one path must match;
#   - every name in backticks (`load_layout`, `PackageWriter::write`) in a part that gives paths
#     must occur as a word in one of them (in any file under a directory), each part of a
#     qualified name on its own.
# Code blocks are left alone. Prints each fault with the line of its part and exits 1.
# Usage: tools/check-doc-paths.sh DOCUMENT...
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -gt 0 ] || { echo "usage: tools/check-doc-paths.sh DOCUMENT..." >&2; exit 2; }

faults=0 paths_checked=0 names_checked=0
fault() { echo "$1:$2: $3"; faults=$((faults + 1)); }

# The files a path in the document names (a placeholder matches any name), one a line.
resolve() {
  local pattern=$1
  while [[ $pattern =~ ^(.*)\<[^\>]*\>(.*)$ ]]; do pattern="${BASH_REMATCH[1]}*${BASH_REMATCH[2]}"; done
  compgen -G "$root/$pattern" || true
}

# Checks one part: its line, then its code spans.
check_part() {
  local document=$1 line=$2; shift 2
  local token files=() names=() found
  for token in "$@"; do
    if [[ $token =~ ^(src|tests|tools|bench|fuzz|docs|schemas|examples)/[^[:space:]]*$ ||
          $token =~ ^[A-Za-z0-9_.-]+\.(cpp|hpp|txt|md|sh)$ ]]; then
      paths_checked=$((paths_checked + 1))
      found=$(resolve "$token")
      if [ -z "$found" ]; then fault "$document" "$line" "no such path: $token"; continue; fi
      while IFS= read -r path; do files+=("$path"); done <<<"$found"
    elif [[ $token =~ ^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$ ]]; then
      names+=("${token%()}")
    fi
  done
  ((${#files[@]} && ${#names[@]})) || return 0
  # One search for every word of the part's names; then each name looks up its words.
  local name word patterns=() present
  for name in "${names[@]}"; do
    for word in ${name//::/ }; do patterns+=(-e "$word"); done
  done
  present=$'\n'$(grep -rhowF "${patterns[@]}" -- "${files[@]}" | sort -u || true)$'\n'
  for name in "${names[@]}"; do
    names_checked=$((names_checked + 1))
    for word in ${name//::/ }; do
      if [[ $present != *$'\n'"$word"$'\n'* ]]; then
        fault "$document" "$line" "\`$name\` occurs in none of: ${files[*]#"$root/"}"
        break
      fi
    done
  done
}

for document in "$@"; do
  [ -f "$document" ] || { echo "check-doc-paths: no document $document" >&2; exit 2; }
  # One record per part: its first line, then its code spans, separated by tabs.
  # A code span may run on to the next line of its part, as Markdown allows.
  parts=$(awk '
    function flush(   tokens) {
      while (match(text, /`[^`]+`/)) {
        tokens = tokens "\t" substr(text, RSTART + 1, RLENGTH - 2)
        text = substr(text, RSTART + RLENGTH)
      }
      if (tokens != "") print start tokens
      text = ""; start = ""
    }
    /^[[:space:]]*```/ { flush(); fenced = !fenced; next }
    fenced { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*([-*]|[0-9]+\.)[[:space:]]/ || /^[[:space:]]*[|#]/ { flush() }
    {
      if (start == "") start = NR
      line = $0
      sub(/^[[:space:]]+/, "", line)
      text = text (text == "" ? "" : " ") line
    }
    END { flush() }' "$document")
  while IFS=$'\t' read -r -a record; do
    ((${#record[@]})) && check_part "$document" "${record[@]}"
  done <<<"$parts"
done

if ((faults)); then
  echo "check-doc-paths: $faults stale references"
  exit 1
fi
echo "check-doc-paths: $paths_checked paths and $names_checked names found"
