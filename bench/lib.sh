# shellcheck shell=bash
# Sourced by the bench scripts: the program measured, the timer and the figures of a result line.
#
# The program: TABULON_BIN names it (its children, tbu-writer, tbu-media, tbu-picture and
# tabulon-uno.so, sit beside it); TABULON_BUILD, the older way, names the build folder holding
# it; with neither, build/bench is configured and built. A bench that runs a driver (a program
# linking the engine's library) builds it in the build folder the program sits in, with
# TABULON_BENCH switched on there.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The benches' own scripts run under the system's python, not the first one on PATH.
py=/usr/bin/python3
[[ -x $py ]] || { echo "the benches need /usr/bin/python3" >&2; exit 2; }
measure() { "$py" "$bench_root/bench/measure.py" "$@"; }
# Runs a cmake step, showing its output only when it fails.
quietly() {
  local log
  log=$("$@" 2>&1) || { echo "$log" >&2; echo "failed: $*" >&2; exit 2; }
}

# bench_program [TARGET...]: sets program and bin_dir; builds TARGETs (default tabulon) in
# build/bench when no program was named.
bench_program() {
  if [[ -n "${TABULON_BIN:-}" ]]; then
    program=$(realpath "$TABULON_BIN")
  elif [[ -n "${TABULON_BUILD:-}" ]]; then
    program=$(realpath "$TABULON_BUILD")/tabulon
  else
    local build="$bench_root/build/bench" targets=("$@")
    [[ ${#targets[@]} -gt 0 ]] || targets=(tabulon)
    quietly cmake -S "$bench_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULON_BENCH=ON
    quietly cmake --build "$build" --target "${targets[@]}"
    program="$build/tabulon"
  fi
  bin_dir=$(dirname "$program")
  [[ -n ${for_driver:-} || -x $program ]] || { echo "no program to measure at $program" >&2; exit 2; }
}

# bench_driver NAME [TARGET...]: sets driver (and program, bin_dir) after building NAME and the
# TARGETs in the build folder of the program.
bench_driver() {
  local name=$1
  shift
  for_driver=1 bench_program "$name" "$@"
  [[ -f "$bin_dir/CMakeCache.txt" ]] ||
    { echo "$name is built from sources: $bin_dir is no build folder (TABULON_BIN must lie in one)" >&2; exit 2; }
  if [[ -n "${TABULON_BIN:-}${TABULON_BUILD:-}" ]]; then
    quietly cmake -DTABULON_BENCH=ON "$bin_dir"
    quietly cmake --build "$bin_dir" --target "$name" "$@"
  fi
  driver="$bin_dir/bench/$name"
}

# The figures of one side: WALL/CPU tokens (see bench/measure.py) on stdin.
wall_median() { measure stat median wall; }
cpu_median() { measure stat median cpu; }
wall_min() { measure stat min wall; }
cpu_min() { measure stat min cpu; }
load_now() { cut -d' ' -f1 /proc/loadavg; }
# The first line of every bench's output: the processor model, how many processors and the load
# (bench/measure.py machine; the drivers run on their own print the same, driver_support.h).
bench_machine() { measure machine; }
# A driver's WALL/CPU token from its "KEY value" lines: driver_token OUTPUT KEY reads KEY and
# KEY's processor time (cpu_KEY).
driver_token() { awk -v k="$2" '$1 == k {w = $2} $1 == "cpu_" k {c = $2} END {print w "/" c}' <<<"$1"; }
