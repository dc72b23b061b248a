#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs them on the bundled
# example data set (examples/), each in a fresh directory under demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target serialQuorix

# serialQuorix: two data sets on the same data, the second continuing the
# chain of the first from its cmat/cbet files (see examples/README.md).
serial_out="$root/demo-output/serial"
rm -rf "$serial_out"
mkdir -p "$serial_out"
cp examples/array_example.txt examples/param_example.txt examples/param_continue.txt examples/list.txt "$serial_out"/
(cd "$serial_out" && "$root/build/serialQuorix" < list.txt > console.txt)
echo
echo "serialQuorix: results in demo-output/serial/ (console lines in console.txt):"
echo "  percexample.txt  link frequencies      betaexample.txt  mean coefficients"
echo "  logmexample.txt  step scores           cmatexample.txt, cbetexample.txt  final state"
echo "Strongest links of the continued chain (perc: 0.500 = present in every counted step)"
echo "beside the network the data were simulated from:"
python3 examples/show_links.py "$serial_out/percexample.txt" examples/network_example.txt 12

# mpiQuorix: four replicas and the master on the same data (examples/mpi_run.txt).
cmake --build build -j "$(nproc)" --target mpiQuorix
mpi_out="$root/demo-output/mpi"
rm -rf "$mpi_out"
mkdir -p "$mpi_out"
cp examples/array_example.txt examples/mpi_run.txt "$mpi_out"/
(cd "$mpi_out" && mpirun --allow-run-as-root --oversubscribe -np 5 "$root/build/mpiQuorix" < mpi_run.txt > console.txt)
echo
echo "mpiQuorix: results in demo-output/mpi/ (console lines in console.txt):"
echo "  mpiQuorix.log   the run description, every cycle's states and exchange tests"
echo "  mpiQuorix.out   per replica: link frequencies (mean T), mean coefficients, final log posterior"
echo "  mpiQuorix.measureK, .paramK, .histK   the trace files of worker K (1 to 4)"
echo "Strongest links of replica 1 (mean T: 1.000 = present in every counted step)"
echo "beside the network the data were simulated from:"
python3 examples/show_links.py "$mpi_out/mpiQuorix.out" examples/network_example.txt 12 1
