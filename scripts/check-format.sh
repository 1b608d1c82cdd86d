#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from its .clang-format
# (clang-format -i FILE mends it; hand-aligned tables sit between
# "// clang-format off" and "// clang-format on").
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
unformatted=()
for f in $files; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files differ from .clang-format (clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
