#!/usr/bin/env python3
"""Writes a simulated data set for serialQuorix and mpiQuorix: expression
values drawn from a known sparse acyclic network, each gene centred.

    simulate_network.py ARRAY_FILE NETWORK_FILE [GENES SAMPLES LINKS SEED]

Defaults: 60 genes, 100 samples, 76 links, seed 2. Genes are drawn in order;
a gene's regulators are earlier genes, so the network has no cycle. A gene is
the sum of its regulators' values times their coefficients (0.6 to 1.2 in
magnitude, either sign) plus unit normal noise; links that run down long
paths give genes of standard deviation from about 1 to about 8, and the
script prints the range it got. ARRAY_FILE holds one record per gene (its
values in all samples, centred: mean 0 over the samples), ten values a line;
NETWORK_FILE the true links, "regulator target coefficient", genes from 1, in
the form examples/show_links.py reads. Python standard library only; the same
arguments give the same files.
"""
import random
import statistics
import sys


def network(rng, genes, links):
    """LINKS distinct (regulator, target, coefficient), regulator < target."""
    chosen = {}
    # A spine of links between near neighbours first, so that paths are long
    # and the scales of the genes spread; then links anywhere earlier.
    while len(chosen) < links:
        target = rng.randrange(2, genes + 1)
        near = len(chosen) < links // 2
        lowest = max(1, target - 3) if near else 1
        regulator = rng.randrange(lowest, target)
        if (regulator, target) in chosen:
            continue
        chosen[(regulator, target)] = rng.choice((-1, 1)) * rng.uniform(0.6, 1.2)
    return sorted((r, t, c) for (r, t), c in chosen.items())


def simulate(rng, genes, samples, links):
    into = {t: [] for t in range(1, genes + 1)}
    for r, t, c in links:
        into[t].append((r, c))
    values = [[0.0] * samples for _ in range(genes)]
    for s in range(samples):
        for g in range(1, genes + 1):
            values[g - 1][s] = rng.gauss(0.0, 1.0) + sum(c * values[r - 1][s] for r, c in into[g])
    for record in values:
        mean = sum(record) / samples
        record[:] = [v - mean for v in record]
    return values


def main():
    if len(sys.argv) not in (3, 7):
        sys.exit(__doc__.split("\n\n")[1].strip())
    array_file, network_file = sys.argv[1:3]
    genes, samples, links, seed = (int(a) for a in sys.argv[3:7]) if len(sys.argv) == 7 else (60, 100, 76, 2)
    if genes < 2 or samples < 1 or not 0 <= links <= genes * (genes - 1) // 2:
        sys.exit(f"sizes refused: {genes} genes, {samples} samples, {links} links")
    rng = random.Random(seed)
    true_links = network(rng, genes, links)
    values = simulate(rng, genes, samples, true_links)
    with open(array_file, "w") as f:
        for record in values:
            for start in range(0, samples, 10):
                f.write(" ".join(f"{v:10.5f}" for v in record[start:start + 10]) + "\n")
    with open(network_file, "w") as f:
        f.write(f"# {len(true_links)} true links of {array_file}: regulator, target, coefficient (genes from 1).\n")
        for r, t, c in true_links:
            f.write(f"{r} {t} {c:.3f}\n")
    sds = [statistics.pstdev(record) for record in values]
    print(f"{genes} genes, {samples} samples, {len(true_links)} links, seed {seed}: "
          f"gene standard deviations {min(sds):.2f} to {max(sds):.2f}")


if __name__ == "__main__":
    main()
