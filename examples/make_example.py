#!/usr/bin/env python3
"""Writes the example data set: expression values simulated from a known
sparse acyclic network with strong coefficients.

    array_example.txt    12 records (genes) of 80 values (samples) each
    network_example.txt  the true links: regulator, target, coefficient

Every gene has at most one regulator, so the true network is a forest; a gene
is its regulator's value times the coefficient plus unit normal noise. The
fixed seed makes the files the same on every run.
"""
import random
from pathlib import Path

GENES = 12
SAMPLES = 80
SEED = 20240611

# (regulator, target, coefficient), genes numbered from 1; regulators come
# before their targets, so the values can be drawn in gene order.
LINKS = [
    (1, 2, 0.9),
    (1, 3, -1.0),
    (2, 4, 0.8),
    (2, 5, -0.9),
    (3, 6, 1.1),
    (4, 7, -0.8),
    (6, 8, 0.9),
    (9, 10, 1.0),
    (10, 11, -0.9),
    (9, 12, 0.8),
]


def simulate(rng):
    regulator = {target: (source, coef) for source, target, coef in LINKS}
    values = [[0.0] * SAMPLES for _ in range(GENES)]
    for s in range(SAMPLES):
        for gene in range(1, GENES + 1):
            x = rng.gauss(0.0, 1.0)
            if gene in regulator:
                source, coef = regulator[gene]
                x += coef * values[source - 1][s]
            values[gene - 1][s] = x
    return values


def main():
    here = Path(__file__).resolve().parent
    values = simulate(random.Random(SEED))
    with open(here / "array_example.txt", "w") as f:
        for record in values:
            for start in range(0, SAMPLES, 10):
                f.write(" ".join(f"{v:9.4f}" for v in record[start:start + 10]) + "\n")
    with open(here / "network_example.txt", "w") as f:
        f.write("# True links of array_example.txt: regulator, target, coefficient (genes from 1).\n")
        for source, target, coef in LINKS:
            f.write(f"{source} {target} {coef}\n")


if __name__ == "__main__":
    main()
