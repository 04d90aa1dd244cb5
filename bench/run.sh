#!/usr/bin/env bash
# Every benchmark figure of VELKOR in one run, side by side with cat and
# wc -l over the same files: builds a Release tree, writes the corpora with
# the project's generator into a scratch directory, times whole runs (the
# median of several, the working directory laid anew before each run of
# VELKOR), counts instructions with callgrind, and prints one table.
#
#   bench/run.sh              all figures (needs about 4 GiB of scratch)
#   bench/run.sh --quick      smaller corpora, for trying the harness out
#
# Environment: VELKOR_BENCH_DIR scratch directory (default
# ${TMPDIR:-/tmp}/velkor-bench, kept between runs so that corpora are
# written once; delete it afterwards), VELKOR_BENCH_RUNS timed runs per
# figure (default 5), VELKOR_BENCH_JOBS build jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${VELKOR_BENCH_DIR:-${TMPDIR:-/tmp}/velkor-bench}
runs=${VELKOR_BENCH_RUNS:-5}
jobs=${VELKOR_BENCH_JOBS:-$(nproc)}

big=1G          # the headline corpus
profiled=64M    # the corpus callgrind counts
small=100000    # fragments of the many-postings corpus
leftovers=10000 # leftover temporary files
consumed=1500   # files whose parts start in leftovers
quick=0
if [[ ${1:-} == --quick ]]; then
  big=64M profiled=8M small=10000 leftovers=1000 consumed=150 quick=1
fi

for tool in cmake valgrind; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 1; }
done

mkdir -p "$scratch"
# Two runs in one scratch directory would empty each other's work
# directory and build tree: a second one gives up.
if command -v flock >/dev/null; then
  exec 9>"$scratch/lock"
  flock -n 9 || { echo "run.sh: another run uses $scratch" >&2; exit 1; }
fi

build=$scratch/build
# A build tree made from another checkout is made anew.
if [[ -f $build/CMakeCache.txt ]] &&
  ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
mkdir -p "$scratch/corpus"
echo "Building Release in $build" >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELKOR_BENCH=ON \
  -DVELKOR_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" \
  --target velkor velkor-report velkor_gen velkor_run_timed >/dev/null
velkor=$build/velkor
report=$build/velkor-report
gen=$build/tests/velkor_gen
timed=$build/bench/velkor_run_timed

# corpus NAME GENERATOR-OPTIONS...: writes the corpus once per set of options.
corpus() {
  local name=$1
  shift
  local dir=$scratch/corpus/$name stamp=$scratch/corpus/$name.options
  if [[ -d $dir && -f $stamp && $(cat "$stamp") == "$*" ]]; then return; fi
  rm -rf "$dir"
  echo "Writing corpus $name: $*" >&2
  "$gen" --seed 1 --out "$dir" "$@" >&2
  echo "$*" >"$stamp"
}

corpus realistic --size "$big" --leftovers 100
corpus profiled --size "$profiled" --leftovers 20
corpus postings1 --small-postings "$small" --logs $((small / 100))
corpus postings2 --small-postings $((2 * small)) --logs $((2 * small / 100))
# The same logs both times; at most 50 leftovers per file, so that free
# temporary names remain.
corpus leftovers1 --files 400 --leftovers "$leftovers"
corpus leftovers2 --files 400 --leftovers $((2 * leftovers))
# Every posting that begins mid-part opens with its header: trimming cuts
# the header off as a fragment of its own, so the run leaves about a file
# per posting.
corpus headers --small-postings "$small" --logs $((small / 100)) --headers
# Leftovers that the logs complete, so that the run deletes them.
corpus consumed --files "$consumed" --start-in-leftover 1
# The realistic logs with 7 % of their lines chatter that looks like
# template lines: a corpus of its own, so that the figures above stay
# comparable with earlier runs.
corpus chatter --size "$big" --leftovers 100 --chatter 0.07

# callgrind runs some 50 times slower than the program: a corpus above
# 256 MiB is counted on a smaller one of the same shape.
declare -A counted_on
for name in realistic chatter postings1 postings2 leftovers1 leftovers2 \
  headers consumed; do
  counted_on[$name]=$name
done
if ((!quick)); then
  counted_on[realistic]=profiled
  counted_on[chatter]=chatter_counted
  counted_on[postings1]=postings1_counted
  counted_on[postings2]=postings2_counted
  counted_on[headers]=headers_counted
  corpus chatter_counted --size "$profiled" --leftovers 20 --chatter 0.07
  corpus postings1_counted --small-postings $((small / 10)) \
    --logs $((small / 1000))
  corpus postings2_counted --small-postings $((2 * small / 10)) \
    --logs $((2 * small / 1000))
  corpus headers_counted --small-postings $((small / 10)) \
    --logs $((small / 1000)) --headers
fi

bytes_of() { du -sb --apparent-size "$1" | cut -f1; }
files_of() { find "$1" -maxdepth 1 -type f | wc -l; }

# time_velkor NAME [PREFIX...]: "median min max peak_rss_kib runs" of
# VELKOR over the logs of the corpus, each run in a fresh copy of it (hard
# links); PREFIX (env VAR=..., taskset ...) runs the timer and VELKOR.
time_velkor() {
  local name=$1
  shift
  "$@" "$timed" --runs "$runs" --fresh "$scratch/corpus/$name" \
    --dir "$scratch/work" -- "$velkor" '*.LOG'
}

# Two of the machine's processors, as on the smallest machine VELKOR is
# measured for; none when taskset is missing or the machine has fewer.
two_cores=()
if command -v taskset >/dev/null && (($(nproc) > 2)); then
  two_cores=(taskset -c 0,1)
fi

# time_report NAME: the same for velkor-report over the corpus as it lies:
# it writes nothing, so it needs no fresh copy.
time_report() {
  "$timed" --runs "$runs" --max-status 1 --dir "$scratch/corpus/$1" \
    -- "$report" '*.LOG'
}

# time_tool NAME TOOL...: the same for a tool given every file of the corpus.
time_tool() {
  local dir=$scratch/corpus/$1
  shift
  local names
  mapfile -t names < <(cd "$dir" && ls)
  "$timed" --runs "$runs" --dir "$dir" -- "$@" "${names[@]}"
}

# names DIR: the files of a directory, one a line, in byte order.
names() { find "$1" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort; }

# time_copy_left NAME: the same for cp -r of the files that the last run of
# VELKOR left in the work directory and the corpus does not hold, into an
# empty directory of the same file system: with cat of the logs, the floor
# of a run, which must write every file it leaves. Then the number of those
# files and of the corpus's files that the run deleted.
time_copy_left() {
  local left=$scratch/left
  rm -rf "$left" "$scratch/copy" "$scratch/empty"
  mkdir -p "$left" "$scratch/empty"
  # Names hold any byte but the line end.
  LC_ALL=C comm -13 <(names "$scratch/corpus/$1") <(names "$scratch/work") |
    (cd "$scratch/work" && xargs -r -d '\n' ln -t "$left")
  local deleted
  deleted=$(LC_ALL=C comm -23 <(names "$scratch/corpus/$1") \
    <(names "$scratch/work") | wc -l)
  local t
  t=$("$timed" --runs "$runs" --fresh "$scratch/empty" --dir "$scratch/copy" \
    -- cp -r "$left/." "$scratch/copy") || t="nan nan nan 0 0"
  echo "$t $(files_of "$left") $deleted"
  rm -rf "$left" "$scratch/copy" "$scratch/empty"
}

declare -A seconds rss files_left deleted
measure() {
  local name=$1 v p c w k
  echo "Timing $name" >&2
  # A run that fails leaves its figure empty rather than ending the rest.
  v=$(time_velkor "$name") || v="nan nan nan 0 0"
  # The same on one thread, and on two processors with threads as chosen
  # there and with one: threads must not make a small machine slower.
  seconds[$name.serial]=$(time_velkor "$name" env VELKOR_THREADS=1 |
    cut -d' ' -f1) || seconds[$name.serial]=nan
  if ((${#two_cores[@]})); then
    seconds[$name.two]=$(time_velkor "$name" "${two_cores[@]}" | cut -d' ' -f1) ||
      seconds[$name.two]=nan
    seconds[$name.two_serial]=$(time_velkor "$name" "${two_cores[@]}" \
      env VELKOR_THREADS=1 | cut -d' ' -f1) || seconds[$name.two_serial]=nan
  else
    seconds[$name.two]=nan seconds[$name.two_serial]=nan
  fi
  k=$(time_copy_left "$name") || k="nan nan nan 0 0 0 0"
  seconds[$name.copy]=$(cut -d' ' -f1 <<<"$k")
  files_left[$name]=$(cut -d' ' -f6 <<<"$k")
  deleted[$name]=$(cut -d' ' -f7 <<<"$k")
  p=$(time_report "$name") || p="nan nan nan 0 0"
  c=$(time_tool "$name" cat) || c="nan nan nan 0 0"
  w=$(time_tool "$name" wc -l) || w="nan nan nan 0 0"
  seconds[$name]=$(cut -d' ' -f1 <<<"$v")
  rss[$name]=$(cut -d' ' -f4 <<<"$v")
  seconds[$name.report]=$(cut -d' ' -f1 <<<"$p")
  rss[$name.report]=$(cut -d' ' -f4 <<<"$p")
  seconds[$name.cat]=$(cut -d' ' -f1 <<<"$c")
  seconds[$name.wc]=$(cut -d' ' -f1 <<<"$w")
}

for name in realistic postings1 postings2 leftovers1 leftovers2 headers \
  consumed chatter; do
  measure "$name"
done

# Instructions per input byte of the whole run, and of wc -l for scale.
count_instructions() {
  local out=$scratch/callgrind.out
  rm -f "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
    >/dev/null 2>&1
  sed -n 's/^summary: *//p;s/^totals: *//p' "$out" | head -1
}
# count_run NAME [THREADS]: the instructions of one whole run of VELKOR in
# a fresh copy of the corpus, of every thread it starts (VELKOR_THREADS
# THREADS when given).
count_run() {
  rm -rf "$scratch/work"
  cp -al "$scratch/corpus/$1" "$scratch/work"
  # Set outside valgrind, which counts the program it starts, not one that
  # program runs.
  (cd "$scratch/work" && if [[ -n ${2:-} ]]; then export VELKOR_THREADS=$2; fi &&
    count_instructions "$velkor" '*.LOG')
  rm -rf "$scratch/work"
}
echo "Counting instructions on the profiled corpus" >&2
velkor_ir=$(count_run profiled)
mapfile -t profiled_names < <(cd "$scratch/corpus/profiled" && ls)
wc_ir=$(cd "$scratch/corpus/profiled" &&
  count_instructions wc -l "${profiled_names[@]}")
profiled_bytes=$(bytes_of "$scratch/corpus/profiled")

# Instructions per input byte of every corpus, or of its smaller copy:
# with the threads as chosen (the work of all of them), and on one thread.
declare -A per_byte per_byte_serial ir_of=([profiled]=$velkor_ir) serial_ir_of
for name in "${!counted_on[@]}"; do
  on=${counted_on[$name]}
  if [[ -z ${ir_of[$on]:-} ]]; then
    echo "Counting instructions on $on" >&2
    ir_of[$on]=$(count_run "$on") || ir_of[$on]=nan
  fi
  if [[ -z ${serial_ir_of[$on]:-} ]]; then
    serial_ir_of[$on]=$(count_run "$on" 1) || serial_ir_of[$on]=nan
  fi
  on_bytes=$(bytes_of "$scratch/corpus/$on")
  per_byte[$name]=$(awk -v i="${ir_of[$on]}" -v b="$on_bytes" \
    'BEGIN { printf "%.2f", i / b }')
  per_byte_serial[$name]=$(awk -v i="${serial_ir_of[$on]}" -v b="$on_bytes" \
    'BEGIN { printf "%.2f", i / b }')
done

# velkor-report against the phases of velkor that it runs: the instructions
# of velkor's scanning, ordering, trimming and grouping and of the report's
# own run of them, taken inclusively from the same kind of count; and the
# whole report against the whole run.
echo "Counting instructions of velkor-report and of velkor's phases" >&2
inclusive() { # FILE REGEX: the inclusive count of the functions matched
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v re="$2" '{ gsub(",", "", $1) } $0 ~ re { sum += $1 } END { print sum + 0 }'
}
report_out=$scratch/callgrind.report
rm -f "$report_out"
# One thread each: a worker's scan is counted under its own thread's start,
# not under the phase that waits for it.
(cd "$scratch/corpus/profiled" && VELKOR_THREADS=1 valgrind --tool=callgrind \
  --callgrind-out-file="$report_out" "$report" '*.LOG' >/dev/null 2>&1) || true
report_ir=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$report_out" | head -1)
rm -rf "$scratch/work"
cp -al "$scratch/corpus/profiled" "$scratch/work"
phases_out=$scratch/callgrind.phases
rm -f "$phases_out"
(cd "$scratch/work" && VELKOR_THREADS=1 valgrind --tool=callgrind \
  --callgrind-out-file="$phases_out" "$velkor" '*.LOG' >/dev/null 2>&1)
rm -rf "$scratch/work"
phases_ir=0 report_phases_ir=0
if command -v callgrind_annotate >/dev/null; then
  phases_ir=$(inclusive "$phases_out" \
    ':(scan_inputs|scan_leftovers|sort_fragments|trim_overlaps|group_fragments)\\(')
  report_phases_ir=$(inclusive "$report_out" ':begin_survey\\(')
fi

# The table.
mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "yes" : "NO") }'; }

row() {
  local name=$1 what=$2 bytes files floor on
  bytes=$(bytes_of "$scratch/corpus/$name")
  files=$(files_of "$scratch/corpus/$name")
  floor=$(awk -v a="${seconds[$name.cat]}" -v b="${seconds[$name.copy]}" \
    'BEGIN { printf "%.6f", a + b }')
  on=${counted_on[$name]}
  if [[ $on == "$name" ]]; then
    on="the corpus"
  else
    on="$(mib "$(bytes_of "$scratch/corpus/$on")") MiB copy"
  fi
  printf '| %s | %s | %s | %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s | %s | %s | %.1f | %.3f | %.1f | %s | %s | %s |\n' \
    "$what" "$files" "$(mib "$bytes")" "${files_left[$name]}" \
    "${deleted[$name]}" \
    "${seconds[$name]}" "${seconds[$name.serial]}" "${seconds[$name.two]}" \
    "${seconds[$name.two_serial]}" \
    "${seconds[$name.cat]}" "${seconds[$name.copy]}" \
    "${seconds[$name.wc]}" \
    "$(ratio "${seconds[$name]}" "${seconds[$name.cat]}")" \
    "$(ratio "${seconds[$name]}" "$floor")" \
    "$(awk -v b="$bytes" -v s="${seconds[$name]}" 'BEGIN { printf "%.0f", b / 1048576 / s }')" \
    "$(awk -v k="${rss[$name]}" 'BEGIN { print k / 1024 }')" \
    "${seconds[$name.report]}" \
    "$(awk -v k="${rss[$name.report]}" 'BEGIN { print k / 1024 }')" \
    "${per_byte[$name]}" "${per_byte_serial[$name]}" "$on"
}

echo
echo "VELKOR benchmark, $(date -u +%Y-%m-%d), median of $runs runs, warm page cache"
echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(df -h --output=source,fstype "$scratch" | tail -1 | tr -s ' ')"
echo
echo '| corpus | files | MiB | files left | deleted | VELKOR s | 1 thread s | 2 cores s | 2 cores, 1 thread s | cat s | cp -r s | wc -l s | VELKOR/cat | VELKOR/(cat+cp) | MiB/s | peak RSS MiB | report s | report RSS MiB | instr/byte | instr/byte, 1 thread | counted on |'
echo '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|'
row realistic "realistic, $big"
row postings1 "$small fragments"
row postings2 "$((2 * small)) fragments"
row leftovers1 "$leftovers leftover files"
row leftovers2 "$((2 * leftovers)) leftover files"
row headers "$small fragments, a header each"
row consumed "$consumed files started in leftovers"
row chatter "realistic, $big, 7 % chatter"
echo

velkor_per_byte=$(ratio "$velkor_ir" "$profiled_bytes")
wc_per_byte=$(ratio "$wc_ir" "$profiled_bytes")
realistic_ratio=$(ratio "${seconds[realistic]}" "${seconds[realistic.cat]}")
postings_growth=$(ratio "${seconds[postings2]}" "${seconds[postings1]}")
leftovers_growth=$(ratio "${seconds[leftovers2]}" "${seconds[leftovers1]}")
realistic_rss=$(awk -v k="${rss[realistic]}" 'BEGIN { printf "%.1f", k / 1024 }')
echo '| figure | measured | target | met |'
echo '|---|---:|---:|---|'
echo "| VELKOR / cat, realistic $big | $realistic_ratio | <= 3 | $(verdict "$realistic_ratio" 3) |"
echo "| instructions per input byte, realistic $profiled (wc -l: $wc_per_byte) | $velkor_per_byte | <= 2 | $(verdict "$velkor_per_byte" 2) |"
printf '| %s fragments over %s logs, s | %.3f | <= 2 | %s |\n' "$small" \
  "$((small / 100))" "${seconds[postings1]}" "$(verdict "${seconds[postings1]}" 2)"
echo "| growth, $((2 * small)) / $small fragments | $postings_growth | <= 2.2 | $(verdict "$postings_growth" 2.2) |"
echo "| growth, $((2 * leftovers)) / $leftovers leftover files | $leftovers_growth | <= 2.2 | $(verdict "$leftovers_growth" 2.2) |"
echo "| peak RSS, realistic $big, MiB | $realistic_rss | <= 32 | $(verdict "$realistic_rss" 32) |"
# Every corpus against the floor, per byte, and on two processors against
# one thread there (the 2 % allow for the noise of medians).
for name in realistic postings1 postings2 leftovers1 leftovers2 headers \
  consumed chatter; do
  floor=$(awk -v a="${seconds[$name.cat]}" -v b="${seconds[$name.copy]}" \
    'BEGIN { printf "%.6f", a + b }')
  to_floor=$(ratio "${seconds[$name]}" "$floor")
  echo "| VELKOR / (cat + cp -r), $name | $to_floor | <= 1 | $(verdict "$to_floor" 1) |"
  echo "| instructions per input byte, $name | ${per_byte[$name]} | <= 2 | $(verdict "${per_byte[$name]}" 2) |"
  echo "| instructions per input byte on one thread, $name | ${per_byte_serial[$name]} | <= 2 | $(verdict "${per_byte_serial[$name]}" 2) |"
  two=$(ratio "${seconds[$name.two]}" "${seconds[$name.two_serial]}")
  echo "| 2 cores, threads / 1 thread, $name | $two | <= 1 | $(verdict "$two" 1.02) |"
done
report_vs_phases=$(ratio "$report_phases_ir" "$phases_ir")
report_vs_run=$(ratio "$report_ir" "$velkor_ir")
echo "| velkor-report's phases / velkor's scan and analysis, instructions, $profiled ($report_phases_ir / $phases_ir) | $report_vs_phases | <= 1 | $(verdict "$report_vs_phases" 1.005) |"
echo "| whole velkor-report / whole velkor run, instructions, $profiled ($report_ir / $velkor_ir) | $report_vs_run | | |"
