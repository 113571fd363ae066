#!/usr/bin/env bash
# The compiler and linker launcher of the syntax check
# (scripts/clang-check.sh): a source is compiled for its diagnostics only and
# its object file left empty, a link only leaves its output empty;
# precompiled headers are made for real, since the sources load them.
set -euo pipefail
args=() out="" compile=""
for arg in "$@"; do
  case "$arg" in
    -emit-pch) exec "$@" ;;
    -c) compile=1 ;;
  esac
done
while [ $# -gt 0 ]; do
  case "$1" in
    -o) out=$2; shift 2 ;;
    -c) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
[ -z "$compile" ] || "${args[@]}" -fsyntax-only
[ -z "$out" ] || : >"$out"
