#!/usr/bin/env bash
# Checks that every include of ours follows the layers: platform/ uses nothing
# of ours; common/ uses platform/; the engine and the build core use common/
# and platform/; none of those four uses Qt; ui/ adds Qt; the three programs
# (updater/, builder/, skinpack/) never include each other. Prints each
# include that runs against them and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders of ours that its files may include, and whether Qt is allowed.
RULES=(
  "platform:platform:no-qt"
  "common:platform common:no-qt"
  "updater/engine:platform common updater/engine:no-qt"
  "builder/core:platform common builder/core:no-qt"
  "ui:platform common ui:qt"
  "updater:platform common ui updater:qt"
  "builder:platform common ui builder:qt"
  "skinpack:platform common ui skinpack:qt"
)
OURS="platform common ui updater builder skinpack tools tests bench"

# The most specific rule for a file: the longest folder that holds it.
rule_of() {
  local file="$1" best="" entry folder
  for entry in "${RULES[@]}"; do
    folder="${entry%%:*}"
    if [[ "$file" == "$folder/"* ]] && [ ${#folder} -gt ${#best} ]; then best="$folder"; fi
  done
  for entry in "${RULES[@]}"; do
    if [ "${entry%%:*}" = "$best" ]; then echo "$entry"; return; fi
  done
}

violations=0
while IFS= read -r file; do
  entry="$(rule_of "$file")"
  [ -n "$entry" ] || continue
  rest="${entry#*:}"
  allowed="${rest%%:*}"
  qt="${rest##*:}"
  while IFS= read -r line; do
    number="${line%%:*}"
    text="${line#*:}"
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      included="${BASH_REMATCH[1]}"
      top="${included%%/*}"
      [[ " $OURS " == *" $top "* ]] || continue
      ok=0
      for folder in $allowed; do
        if [[ "$included" == "$folder/"* ]]; then ok=1; fi
      done
      if [ $ok -eq 0 ]; then
        echo "$file:$number: includes $included"
        violations=$((violations + 1))
      fi
    elif [ "$qt" = no-qt ] && [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|Qt[A-Za-z]*/[^\>]*)\> ]]; then
      echo "$file:$number: includes Qt (<${BASH_REMATCH[1]}>)"
      violations=$((violations + 1))
    fi
  done < <(grep -n -e '#[[:space:]]*include' "$file" || true)
done < <(find platform common ui updater builder skinpack -name '*.h' -o -name '*.cpp' | sort)

if [ $violations -gt 0 ]; then
  echo "check_layers: $violations include(s) against the layers" >&2
  exit 1
fi
echo "check_layers: every include follows the layers"
