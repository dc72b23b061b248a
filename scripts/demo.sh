#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs them on the bundled
# example data set (examples/), each in a fresh directory under demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

export OPENBLAS_NUM_THREADS=1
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
echo "Strongest links beside the network the data were simulated from:"
python3 examples/show_links.py "$serial_out/percexample.txt" examples/network_example.txt 12

# mpiQuorix: its run on the same example goes here.
