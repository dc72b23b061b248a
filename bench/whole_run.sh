#!/bin/bash
# Whole runs of both programs on simulated data, as built (the OpenBLAS
# without threads: one BLAS thread a process) against the threaded OpenBLAS
# with a thread per core (OPENBLAS_NUM_THREADS=$(nproc)), run alternately:
#
#   bench/whole_run.sh [BUILD_DIR] [ROUNDS]
#
# The threaded library is taken in place of the programs' own through
# LD_LIBRARY_PATH, which the loader searches before their RUNPATH; without it
# (package libopenblas0-pthread) only the runs as built are measured.
#
# Prints one line per run: program, genes, threads, wall, user and system
# seconds. The figures in bench/README.md come from this script; run it again
# before quoting them for another machine or build.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-1}
cores=$(nproc)
threaded=/usr/lib/$(gcc -print-multiarch)/openblas-pthread
if [[ ! -e $threaded/libopenblas.so.0 ]]; then
  echo "# no threaded OpenBLAS in $threaded: the runs as built only" >&2
  threaded=""
fi
commit=$(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo unknown)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# GENES records of SAMPLES values: a chain of links with unit noise, fixed seed.
simulate() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
genes, samples, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(20261214)
x = [[0.0] * samples for _ in range(genes)]
for s in range(samples):
    for g in range(genes):
        x[g][s] = rng.gauss(0.0, 1.0) + (0.8 * x[g - 1][s] if g % 4 else 0.0)
with open(name, "w") as f:
    for row in x:
        f.write(" ".join(f"{v:.5f}" for v in row) + "\n")
PY
}

# The BLAS settings of each kind of run: as built, and the threaded library
# with a thread per core.
blas_settings() {  # threads
  if [[ $1 == 1 ]]; then
    echo "OPENBLAS_NUM_THREADS=1"
  else
    echo "LD_LIBRARY_PATH=$threaded OPENBLAS_NUM_THREADS=$1"
  fi
}
thread_counts=(1)
[[ -n $threaded ]] && thread_counts+=("$cores")

measure() {  # label genes threads command...
  local label=$1 genes=$2 threads=$3
  shift 3
  # shellcheck disable=SC2046  # the settings are words without blanks
  env $(blas_settings "$threads") /usr/bin/time -o times.txt -f "%e %U %S" "$@" >/dev/null 2>&1
  local times
  times=$(tail -1 times.txt)
  printf '%-13s %4d genes  %2d threads  wall %7s s  user %7s s  sys %6s s\n' "$label" "$genes" "$threads" $times
}

serial_case() {  # genes samples steps
  simulate "$1" "$2" "array_g$1.txt"
  printf "&INPUT_DATA SAMPLE_SIZE=%d, GENE_NUMBER=%d, GIBBS_NUMBER=%d, ARRAY_DATA='array_g%d.txt', DEGREE2=0.01, ICONT=0 /\n" \
    "$2" "$1" "$3" "$1" >"p$1.txt"
  printf "1\np%d.txt\n" "$1" >"list$1.txt"
  for threads in "${thread_counts[@]}"; do
    measure serialQuorix "$1" "$threads" sh -c "'$build/serialQuorix' < list$1.txt"
  done
}

mpi_case() {  # genes samples sampling exchange
  simulate "$1" "$2" "array_m$1.txt"
  {
    echo 4
    echo 10.0 10.0 10.0 10.0
    echo 0.01 0.02 0.05 0.1
    echo 1.0 1.0 1.0 1.0
    printf "&INPUT_DATA SAMPLE=%d, GENE=%d, SAMPLING=%d, EXCHANGE=%d, ARRAY_DATA='array_m%d.txt', REPLICA_EXCHANGE=1, R=1.0, BURN_IN=%d /\n" \
      "$2" "$1" "$3" "$4" "$1" "$3"
  } >"mpi$1.txt"
  for threads in "${thread_counts[@]}"; do
    measure "mpiQuorix -np 5" "$1" "$threads" sh -c \
      "mpirun --allow-run-as-root --oversubscribe -x OPENBLAS_NUM_THREADS -x LD_LIBRARY_PATH -np 5 '$build/mpiQuorix' < mpi$1.txt"
  done
}

echo "# $(date -u +%F), commit $commit, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  serial_case 100 150 1000
  serial_case 200 300 200
  mpi_case 100 150 20 2
done
