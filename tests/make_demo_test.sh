#!/bin/sh
# `make demo` in a fresh build folder builds the dorv program and nothing else (no test, fuzz or
# benchmark executable), then runs it on the bundled example pair.
#   tests/make_demo_test.sh SOURCE_DIR
set -eu
src="$1"
build="$(mktemp -d /tmp/dorv-demo-XXXXXX)"
trap 'rm -rf "$build"' EXIT
make -C "$src" demo BUILD="$build" JOBS=2 > "$build/demo.out" 2> "$build/demo.err" || {
  cat "$build/demo.err" >&2
  exit 1
}
[ -x "$build/dorv" ] || { echo "no dorv program in $build" >&2; exit 1; }
others="$(find "$build" -type f -perm -u+x ! -name dorv ! -name '*.sh' ! -path '*/CMakeFiles/*' | sed "s|$build/||")"
if [ -n "$others" ]; then
  echo "make demo built more than dorv:" >&2
  echo "$others" >&2
  exit 1
fi
# The results of the demo run: format 1, its first record on the first line.
grep -qx '\*(579-16021)(1-15420) Ev: 0 s: 15443/15420 f' "$build/demo.out" || { echo "no demo results" >&2; exit 1; }
