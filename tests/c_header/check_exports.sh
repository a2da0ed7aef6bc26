#!/usr/bin/env bash
# Compares the Rok* functions rok.h declares with the dynamic symbols librok.so defines.
# Arguments: the shared library, the header.
set -euo pipefail
lib=$1
header=$2
declared=$(mktemp)
exported=$(mktemp)
trap 'rm -f "$declared" "$exported"' EXIT
# Declarations may span lines; join the header and pick the names that follow ROK_API.
tr '\n' ' ' <"$header" | grep -oE 'ROK_API[^;(]*\bRok[A-Za-z0-9_]+[[:space:]]*\(' |
  grep -oE 'Rok[A-Za-z0-9_]+[[:space:]]*\($' | tr -d ' (' | sort -u >"$declared"
nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u >"$exported"
if ! diff -u --label declared-in-rok.h --label exported-by-librok.so "$declared" "$exported"; then
  echo "librok.so and rok.h disagree (lines with - are declared but not exported, + exported but not declared)" >&2
  exit 1
fi
echo "$(wc -l <"$declared") exports match rok.h"
