#!/usr/bin/env bash
# CTest's clean-up after the tests: removes the temporary folders of test
# processes that have ended (tests/support/test_folder.h), those of a test
# that crashed among them.
for folder in "${TMPDIR:-/tmp}"/quenlo-test-*; do
  [ -d "$folder" ] || continue
  rest=${folder##*/quenlo-test-}
  pid=${rest%%-*}
  case $pid in '' | *[!0-9]*) continue ;; esac
  [ -d "/proc/$pid" ] || rm -rf -- "$folder"
done
exit 0
