#!/usr/bin/env bash
# Fails on an include that runs up the layers of src/:
#   base  <-  files  <-  the core (texts speech runtime keyboard program basic shell braille)  <-  ui
#   base, files  <-  platform  <-  ui
# A folder may include its own layer and those below it; the core's folders
# may include each other. Prints every offending include.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/../.." && pwd)/src}"

allowed() { # folder -> the folders its includes may name
  case "$1" in
    base) echo "base" ;;
    files) echo "base files" ;;
    texts | speech | runtime | keyboard | program | basic | shell | braille)
      echo "base files texts speech runtime keyboard program basic shell braille" ;;
    platform) echo "base files platform" ;;
    ui) echo "base files texts speech runtime keyboard program basic shell braille platform ui" ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  ok=" $(allowed "$folder") "
  if [ "$ok" = "  " ]; then
    echo "src/$folder: a folder of no known layer"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    file="${line%%:*}"
    target="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")"
    if [[ "$ok" != *" $target "* ]]; then
      echo "${file#"$src"/}: includes $target/ (src/$folder may include:$ok)"
      bad=1
    fi
  done < <(grep -HnE '^#include "[a-z]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null || true)
done
if [ "$bad" -ne 0 ]; then
  echo "check-layers: an include runs up the layers"
  exit 1
fi
echo "check-layers: every include stays in its layer"
