#!/bin/bash
# The runs behind the advice in README.md, measured in docs/advice-measured.md,
# on a simulated network (bench/simulate_network.py:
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
# Environment: STEPS (default 10000), CHAINS (default 3), REPEATS (runs of
# each case of exactfit, master and exchange, default 1), SETS (the data sets
# of degree2 and scale: "sim example" by default, or one of them), JOBS
# (processes or mpiQuorix jobs at once, default 3; an mpiQuorix job of 2
# replicas takes 3 cores by itself, master runs its jobs one at a time).
# Runs go to a scratch folder, removed at the end unless KEEP=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
shift $(($# > 0 ? 1 : 0))
parts=("$@")
((${#parts[@]})) || parts=(exactfit chains degree2 scale master exchange)
steps=${STEPS:-10000}
chains=${CHAINS:-3}
repeats=${REPEATS:-1}
sets=" ${SETS:-sim example} "
jobs=${JOBS:-3}
work=$(mktemp -d)
if [[ ${KEEP:-0} == 1 ]]; then
  echo "# runs kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "# $(date -u +%F), commit $commit, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "STEPS=$steps CHAINS=$chains REPEATS=$repeats SETS='${SETS:-sim example}' JOBS=$jobs"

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
  echo "## exact fit: GENE_NUMBER - 1 >= SAMPLE_SIZE, 2000 steps a run, $repeats runs a case"
  local cases=() ns k
  for ns in 59 30 20 10; do
    python3 "$here/simulate_network.py" "array_fit$ns.txt" "network_fit$ns.txt" 60 "$ns" 76 2 >/dev/null
    cases+=("fit$ns array_fit$ns.txt 60 $ns 2000 0.01")
  done
  for ns in 11 8 5; do cases+=("ex$ns array_example.txt 12 $ns 2000 0.01"); done
  for run in "${cases[@]}"; do
    for ((k = 1; k <= repeats; k++)); do echo "${run/ /_$k }"; done
  done | serial_runs
  local d genes stops precisions
  for run in "${cases[@]}"; do
    read -r d _ genes ns _ <<<"$run"
    for ((k = 1; k <= repeats; k++)); do
      echo "$genes genes, $ns samples: $(grep -h 'gene update' "${d}_$k/errors.txt" || echo 'no stop')"
    done
    stops=$(cat "${d}"_*/errors.txt | grep -c 'gene update' || true)
    precisions=$(cat "${d}"_*/errors.txt | sed -n 's/.*noise precision drawn, \([^:]*\):.*/\1/p' | sort -g | sed -n '1p;$p' | paste -sd' ')
    echo "= $genes genes, $ns samples: stopped in $stops of $repeats runs${precisions:+, precisions ${precisions/ / to }}"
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
  echo "## DEGREE2 ${values[*]}: $chains chains each, simulated set ($steps steps) and example (2000 steps), of:${sets% }"
  for v in "${values[@]}"; do
    for ((k = 1; k <= chains; k++)); do
      [[ $sets != *" sim "* ]] || echo "sim_${v}_$k array_sim.txt 60 100 $steps $v"
      [[ $sets != *" example "* ]] || echo "ex_${v}_$k array_example.txt 12 80 2000 $v"
    done
  done | serial_runs
  for set in sim:network_sim.txt ex:network_example.txt; do
    [[ -d ${set%%:*}_${values[0]}_1 ]] || continue
    for v in "${values[@]}"; do
      echo "DEGREE2 = $v:"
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
  echo "## CPU of each mpiQuorix process, 2 replicas, 100 cycles of 50 steps, $repeats runs one at a time"
  local k
  for ((k = 1; k <= repeats; k++)); do master_run "master_$k"; done
}

# One job of master: each rank's CPU seconds (user + system) and age, from
# /proc, read until the job ends; a rank names its number in its environment.
master_run() {  # dir
  mpi_run "$1" array_sim.txt 60 100 0.01 0.02 50 100 1 &
  local launcher=$!
  declare -A cpu age
  local hz pid rank fields uptime line=""
  hz=$(getconf CLK_TCK)
  while kill -0 "$launcher" 2>/dev/null; do
    for pid in $(pgrep -x mpiQuorix || true); do
      [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$work/$1" ]] || continue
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
    line+="rank $rank: CPU ${cpu[$rank]} s of ${age[$rank]} s alive; "
  done
  echo "$1: ${line%; }"
}

exchange() {
  echo "## accepted swaps of 2 replicas, 100 cycles of 50 steps (99 tests each), $repeats runs a pair"
  # Pairs far apart, the example's list pair by pair, and ever closer pairs.
  local runs=("sim 60 100 0.001 0.1" "sim 60 100 0.05 0.1" "sim 60 100 0.02 0.05" "sim 60 100 0.005 0.02"
    "sim 60 100 0.01 0.02" "sim 60 100 0.01 0.015" "sim 60 100 0.01 0.012" "sim 60 100 0.01 0.011"
    "example 12 80 0.001 0.1" "example 12 80 0.01 0.02" "example 12 80 0.05 0.1")
  local set genes ns lo hi dir k running=0
  for run in "${runs[@]}"; do
    read -r set genes ns lo hi <<<"$run"
    for ((k = 1; k <= repeats; k++)); do
      mpi_run "x_${set}_${lo}_${hi}_$k" "array_$set.txt" "$genes" "$ns" "$lo" "$hi" 50 100 0 &
      if ((++running >= jobs)); then wait -n; ((running--)); fi
    done
  done
  wait
  for run in "${runs[@]}"; do
    read -r set genes ns lo hi <<<"$run"
    local counts=() accepted=()
    for ((k = 1; k <= repeats; k++)); do
      dir="x_${set}_${lo}_${hi}_$k"
      counts+=("$(grep -c '^ Exchanged!' "$dir/mpiQuorix.log" || true)/$(grep -c '^# CPU' "$dir/mpiQuorix.log" || true)")
      accepted+=("${counts[-1]%/*}")
    done
    echo "$set, degree2 $lo $hi: accepted/tested ${counts[*]}"
    printf '%s\n' "${accepted[@]}" | sort -n | awk -v what="$set, degree2 $lo $hi" \
      '{v[NR] = $1} END {printf "= %s: %d to %d accepted (median %g) over %d runs\n", what, v[1], v[NR],
        (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2, NR}'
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
    "x100 and x0.01; simulated set ($steps steps) centred and shifted by 6 to 12 a gene; of:${sets% }"
  transform array_example.txt array_x100.txt 12 80 100 0
  transform array_example.txt array_x0.01.txt 12 80 0.01 0
  transform array_sim.txt array_shifted.txt 60 100 1 1
  for ((k = 1; k <= chains; k++)); do
    if [[ $sets == *" example "* ]]; then
      echo "scale_ex1_$k array_example.txt 12 80 2000 0.01"
      echo "scale_x100_$k array_x100.txt 12 80 2000 0.01"
      echo "scale_x0.01_$k array_x0.01.txt 12 80 2000 0.01"
    fi
    if [[ $sets == *" sim "* ]]; then
      echo "scale_centred_$k array_sim.txt 60 100 $steps 0.01"
      echo "scale_shifted_$k array_shifted.txt 60 100 $steps 0.01"
    fi
  done | serial_runs
  if [[ $sets == *" example "* ]]; then
    for group in ex1 x100 x0.01; do
      echo "$group:"
      python3 "$here/score_links.py" network_example.txt scale_"${group}"_*/perc*.txt | grep -v against
    done
  fi
  if [[ $sets == *" sim "* ]]; then
    for group in centred shifted; do
      echo "$group:"
      python3 "$here/score_links.py" network_sim.txt scale_"${group}"_*/perc*.txt | grep -v against
    done
    echo "rank correlation of the gene pairs' scores, centred chains among themselves and against shifted ones:"
    python3 "$here/rank_agreement.py" scale_centred_*/perc*.txt -- scale_shifted_*/perc*.txt | tail -2
  fi
}

for part in "${parts[@]}"; do "$part"; done
