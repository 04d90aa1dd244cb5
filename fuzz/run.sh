#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs one of them.
#
#   fuzz/run.sh TARGET SECONDS [JOBS]
#
# TARGET is line_class, line_reader, scanner, program or ways. JOBS fuzzing
# processes (default 1) run side by side for SECONDS each, sharing a working
# corpus seeded from fuzz/corpus/TARGET. At the end the executions of all
# jobs are added up and printed; crash and leak reproducers land in
# build-fuzz/findings/TARGET.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [JOBS]" >&2
  exit 2
fi
target=$1
seconds=$2
jobs=${3:-1}
case $target in
  line_class|line_reader|scanner|program|ways) ;;
  *) echo "$0: unknown target $target" >&2; exit 2 ;;
esac

src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELKOR_FUZZ_BUILD:-$src/build-fuzz}

# libFuzzer's runtime comes with Debian's compiler-rt package.
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  apt-get install -y libclang-rt-14-dev || {
    apt-get update && apt-get install -y libclang-rt-14-dev
  }
fi

cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON -DVELKOR_SANITIZE=ON \
  -DVELKOR_TESTS=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target" -j8 >/dev/null

work=$build/corpus/$target
findings=$build/findings/$target
logs=$build/logs/$target
mkdir -p "$work" "$findings" "$logs"
rm -f "$logs"/*.log
# Every input is written to a scratch file or a directory of its own; on a
# disk that costs more than the run. VELKOR_FUZZ_TMPDIR chooses another place.
if [ -n "${VELKOR_FUZZ_TMPDIR:-}" ]; then
  export TMPDIR=$VELKOR_FUZZ_TMPDIR
elif [ -d /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

max_len=4096
case $target in
  line_class) max_len=300 ;;
  program) max_len=16384 ;;
esac

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cd "$logs"
pids=
i=0
while [ "$i" -lt "$jobs" ]; do
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=60 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$src/fuzz/corpus/$target" >"$logs/job$i.log" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
for pid in $pids; do wait "$pid" || true; done

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs"/job*.log |
  awk '{ n += $1 } END { print n + 0 }')
crashes=$(ls "$findings" | wc -l)
echo "$target: $executions executions in $jobs job(s) of $seconds s;" \
  "$crashes finding(s) in $findings; logs in $logs"
if [ "$crashes" -ne 0 ]; then exit 1; fi
exit 0
