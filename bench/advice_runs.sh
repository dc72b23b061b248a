#!/bin/bash
# The runs behind the advice in README.md ("Advice, measured"), on a
# simulated network (bench/simulate_network.py:
# 60 genes, 100 samples, 76 links, seed 2) and on the bundled example:
#
#   bench/advice_runs.sh [BUILD_DIR] [PART ...]
#
# PARTs (all when none is named):
#   exactfit  runs with GENE_NUMBER - 1 >= SAMPLE_SIZE and prints the line
#             naming the gene and the precision drawn
#   chains    CHAINS serialQuorix chains of STEPS steps at DEGREE2 = 0.01:
#             links called, logm means, gene pairs on which two chains differ
#   degree2   chains at several DEGREE2 values, on the simulated set (STEPS
#             steps) and on the example (2000 steps): links called,
#             precision and recall
#   scale     chains on the example as bundled, times 100 and times 0.01,
#             and on the simulated set centred and with each gene shifted
#             as raw log2 values are: links called, precision, recall, and
#             how alike centred and shifted chains rank the gene pairs
#   master    the CPU time of each mpiQuorix process over a run (2 replicas)
#   exchange  accepted swaps of 2 replicas whose degree2 values are far apart
#             or close
# Environment: STEPS (default 10000), CHAINS (default 3), JOBS (processes at
# once, default 3; an mpiQuorix job of 2 replicas takes 3 cores by itself).
# Runs go to a scratch folder, removed at the end unless KEEP=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
shift $(($# > 0 ? 1 : 0))
parts=("$@")
((${#parts[@]})) || parts=(exactfit chains degree2 scale master exchange)
steps=${STEPS:-10000}
chains=${CHAINS:-3}
jobs=${JOBS:-3}
work=$(mktemp -d)
if [[ ${KEEP:-0} == 1 ]]; then
  echo "# runs kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "# $(date -u +%F), commit $commit, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $steps steps"

python3 "$here/simulate_network.py" array_sim.txt network_sim.txt
cp "$here/../examples/array_example.txt" "$here/../examples/network_example.txt" .

# One serialQuorix chain in folder DIR: data file, genes, samples, steps, DEGREE2.
serial_run() {  # dir array genes samples steps degree2
  mkdir -p "$1"
  ln -sf "../$2" "$1/$2"
  printf "&INPUT_DATA SAMPLE_SIZE=%d, GENE_NUMBER=%d, GIBBS_NUMBER=%d, ARRAY_DATA='%s', DEGREE2=%s, ICONT=0 /\n" \
    "$4" "$3" "$5" "$2" "$6" >"$1/p.txt"
  (cd "$1" && printf '1\np.txt\n' | "$build/serialQuorix" >console.txt 2>errors.txt) || true
}

# Runs the lines of standard input ("dir array genes samples steps degree2"),
# JOBS at once.
serial_runs() {
  local running=0
  while read -r -a run; do
    serial_run "${run[@]}" &
    if ((++running >= jobs)); then wait -n; ((running--)); fi
  done
  wait
}

exactfit() {
  echo "## exact fit: GENE_NUMBER - 1 >= SAMPLE_SIZE, 2000 steps a run"
  local runs=()
  for ns in 59 30 20 10; do
    python3 "$here/simulate_network.py" "array_fit$ns.txt" "network_fit$ns.txt" 60 "$ns" 76 2 >/dev/null
    runs+=("fit$ns array_fit$ns.txt 60 $ns 2000 0.01")
  done
  for ns in 11 8 5; do runs+=("ex$ns array_example.txt 12 $ns 2000 0.01"); done
  printf '%s\n' "${runs[@]}" | serial_runs
  for run in "${runs[@]}"; do
    read -r d _ genes ns _ <<<"$run"
    echo "$genes genes, $ns samples: $(grep -h 'gene update' "$d/errors.txt" || echo 'no stop')"
  done
}

chains() {
  echo "## $chains chains of $steps steps, DEGREE2 = 0.01, simulated set"
  for ((k = 1; k <= chains; k++)); do echo "chain$k array_sim.txt 60 100 $steps 0.01"; done | serial_runs
  local percs=()
  for ((k = 1; k <= chains; k++)); do percs+=("chain$k/percsim.txt"); done
  python3 "$here/score_links.py" network_sim.txt "${percs[@]}"
}

degree2() {
  local values=(0.001 0.003 0.01 0.03 0.1 0.3)
  echo "## DEGREE2 ${values[*]}: $chains chains each, simulated set ($steps steps) and example (2000 steps)"
  for v in "${values[@]}"; do
    for ((k = 1; k <= chains; k++)); do
      echo "sim_${v}_$k array_sim.txt 60 100 $steps $v"
      echo "ex_${v}_$k array_example.txt 12 80 2000 $v"
    done
  done | serial_runs
  for set in sim:network_sim.txt ex:network_example.txt; do
    for v in "${values[@]}"; do
      python3 "$here/score_links.py" "${set#*:}" "${set%%:*}_${v}"_*/perc*.txt | grep -v against
    done
  done
}

# An mpiQuorix job of 2 replicas in folder DIR: data file, genes, samples,
# the two degree2 values, cycles of SAMPLING steps, VERBOSE.
mpi_run() {  # dir array genes samples degree2a degree2b sampling exchange verbose
  mkdir -p "$1"
  ln -sf "../$2" "$1/$2"
  {
    echo 2
    echo 10.0 10.0
    echo "$5 $6"
    echo 1.0 1.0
    printf "&INPUT_DATA SAMPLE=%d, GENE=%d, SAMPLING=%d, EXCHANGE=%d, ARRAY_DATA='%s',\n" "$4" "$3" "$7" "$8" "$2"
    printf "  REPLICA_EXCHANGE=1, REPLICA_EXCHANGE_ORDER=0, R=1.0, MEASURE=1, BURN_IN=%d,\n" $(($7 * $8 / 2))
    printf "  VERBOSE=%d, VERBOSE_MEASURE=10, VERBOSE_PARAMETER=%d /\n" "$9" "$7"
  } >"$1/run.txt"
  (cd "$1" && mpirun --allow-run-as-root --oversubscribe -np 3 "$build/mpiQuorix" <run.txt >console.txt 2>&1)
}

master() {
  echo "## CPU of each mpiQuorix process, 2 replicas, 100 cycles of 50 steps"
  mpi_run master array_sim.txt 60 100 0.01 0.02 50 100 1 &
  local launcher=$!
  # Each rank's CPU seconds (user + system) and age, from /proc, read until
  # the job ends; a rank names its number in its environment.
  declare -A cpu age
  local hz pid rank fields uptime
  hz=$(getconf CLK_TCK)
  while kill -0 "$launcher" 2>/dev/null; do
    for pid in $(pgrep -x mpiQuorix || true); do
      [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$work/master" ]] || continue
      rank=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | sed -n 's/^OMPI_COMM_WORLD_RANK=//p') || continue
      fields=$(cut -d' ' -f14,15,22 2>/dev/null <"/proc/$pid/stat") || continue
      [[ -n $rank && -n $fields ]] || continue
      read -r uptime _ </proc/uptime
      read -r "cpu[$rank]" "age[$rank]" < <(awk -v f="$fields" -v up="$uptime" -v hz="$hz" \
        'BEGIN {split(f, v, " "); printf "%.1f %.1f\n", (v[1] + v[2]) / hz, up - v[3] / hz}')
    done
    sleep 0.2
  done
  wait "$launcher"
  for rank in $(printf '%s\n' "${!cpu[@]}" | sort -n); do
    echo "rank $rank: CPU ${cpu[$rank]} s of ${age[$rank]} s alive"
  done
}

exchange() {
  echo "## accepted swaps of 2 replicas, 100 cycles of 50 steps (99 tests each)"
  # Pairs far apart, the example's list pair by pair, and ever closer pairs.
  local runs=("sim 60 100 0.001 0.1" "sim 60 100 0.05 0.1" "sim 60 100 0.02 0.05" "sim 60 100 0.005 0.02"
    "sim 60 100 0.01 0.02" "sim 60 100 0.01 0.015" "sim 60 100 0.01 0.012" "sim 60 100 0.01 0.011"
    "example 12 80 0.001 0.1" "example 12 80 0.01 0.02" "example 12 80 0.05 0.1")
  local set genes ns lo hi dir
  for run in "${runs[@]}"; do
    read -r set genes ns lo hi <<<"$run"
    dir="x_${set}_${lo}_$hi"
    mpi_run "$dir" "array_$set.txt" "$genes" "$ns" "$lo" "$hi" 50 100 0
    echo "$set, degree2 $lo $hi: $(grep -c '^ Exchanged!' "$dir/mpiQuorix.log") accepted of" \
      "$(grep -c '^# CPU' "$dir/mpiQuorix.log") tests"
  done
}

# Writes ARRAY_OUT from ARRAY_IN (GENES records of SAMPLES values, as
# simulate_network.py writes them), each value times FACTOR plus a shift of
# its gene: SHIFT 0 leaves the means as they are, SHIFT 1 adds 6 to 12 to
# gene g (6 + g mod 7), as the means of log2 expression values lie.
transform() {  # array_in array_out genes samples factor shift
  python3 - "$@" <<'PY'
import sys
source, target, genes, samples, factor, shift = sys.argv[1:]
values = open(source).read().split()
genes, samples, factor, shift = int(genes), int(samples), float(factor), int(shift)
with open(target, "w") as out:
    for g in range(genes):
        record = [float(v) * factor + (6 + (g + 1) % 7 if shift else 0) for v in values[g * samples:(g + 1) * samples]]
        for k in range(0, samples, 10):
            out.write(" ".join(f"{v:.8g}" for v in record[k:k + 10]) + "\n")
PY
}

scale() {
  echo "## data scale and centring, DEGREE2 = 0.01, $chains chains each: example (2000 steps) as bundled," \
    "x100 and x0.01; simulated set ($steps steps) centred and shifted by 6 to 12 a gene"
  transform array_example.txt array_x100.txt 12 80 100 0
  transform array_example.txt array_x0.01.txt 12 80 0.01 0
  transform array_sim.txt array_shifted.txt 60 100 1 1
  for ((k = 1; k <= chains; k++)); do
    echo "scale_ex1_$k array_example.txt 12 80 2000 0.01"
    echo "scale_x100_$k array_x100.txt 12 80 2000 0.01"
    echo "scale_x0.01_$k array_x0.01.txt 12 80 2000 0.01"
    echo "scale_centred_$k array_sim.txt 60 100 $steps 0.01"
    echo "scale_shifted_$k array_shifted.txt 60 100 $steps 0.01"
  done | serial_runs
  for group in ex1 x100 x0.01; do
    python3 "$here/score_links.py" network_example.txt scale_"${group}"_*/perc*.txt
  done
  for group in centred shifted; do
    python3 "$here/score_links.py" network_sim.txt scale_"${group}"_*/perc*.txt | grep -v against
  done
  echo "rank correlation of the gene pairs' scores, centred chains among themselves and against shifted ones:"
  python3 "$here/rank_agreement.py" scale_centred_*/perc*.txt -- scale_shifted_*/perc*.txt | tail -2
}

for part in "${parts[@]}"; do "$part"; done
