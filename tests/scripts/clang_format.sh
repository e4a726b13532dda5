#!/bin/sh
# Every C++ file that git tracks is as clang-format leaves it, with the
# repository's .clang-format; Debian's clang-format is the reference.
# Skipped (status 77) without clang-format or outside a git checkout.
# Usage: clang_format.sh SOURCE_DIR
cd "$1" || exit 2
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (apt-get install clang-format): the sources are not checked"
  exit 77
fi
git rev-parse --git-dir >/dev/null 2>&1 || exit 77
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
