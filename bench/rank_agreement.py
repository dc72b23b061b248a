#!/usr/bin/env python3
"""How alike two groups of runs rank the gene pairs.

    rank_agreement.py RESULT [RESULT ...] -- RESULT [RESULT ...]

Each RESULT is a serialQuorix "perc" file. A gene pair's score is
perc(i, j) + perc(j, i), the share of the steps in which the two genes were
linked either way. For every two runs of the first group, and for every run of
the first group against every run of the second, one line gives the Spearman
rank correlation of their pair scores (ties take their mean rank); then the
range of each kind. Two chains of the same data show how far chains alone
move the ranking; a run of other data of the same genes against them shows
what the change of the data adds.
"""
import sys
from itertools import combinations
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
from show_links import read_perc  # noqa: E402


def pair_scores(path):
    values = read_perc(path)
    n = round(len(values) ** 0.5)
    if n * n != len(values):
        sys.exit(f"{path}: {len(values)} values is no square matrix")
    at = lambda i, j: values[j * n + i]  # noqa: E731 (column by column)
    return [at(i, j) + at(j, i) for i in range(n) for j in range(i + 1, n)]


def ranks(values):
    order = sorted(range(len(values)), key=values.__getitem__)
    result = [0.0] * len(values)
    k = 0
    while k < len(order):
        end = k
        while end + 1 < len(order) and values[order[end + 1]] == values[order[k]]:
            end += 1
        for m in range(k, end + 1):
            result[order[m]] = (k + end) / 2 + 1
        k = end + 1
    return result


def spearman(a, b):
    ra, rb = ranks(a), ranks(b)
    ma, mb = sum(ra) / len(ra), sum(rb) / len(rb)
    cov = sum((x - ma) * (y - mb) for x, y in zip(ra, rb))
    var = (sum((x - ma) ** 2 for x in ra) * sum((y - mb) ** 2 for y in rb)) ** 0.5
    return cov / var if var > 0 else float("nan")


def main():
    if "--" not in sys.argv[1:]:
        sys.exit(__doc__.split("\n\n")[1].strip())
    split = sys.argv.index("--")
    first, second = sys.argv[1:split], sys.argv[split + 1:]
    scores = {name: pair_scores(name) for name in first + second}
    kinds = {"within the first group": [], "first against second": []}
    for a, b in combinations(first, 2):
        kinds["within the first group"].append(spearman(scores[a], scores[b]))
        print(f"{a} against {b}: {kinds['within the first group'][-1]:.2f}")
    for a in first:
        for b in second:
            kinds["first against second"].append(spearman(scores[a], scores[b]))
            print(f"{a} against {b}: {kinds['first against second'][-1]:.2f}")
    for kind, values in kinds.items():
        if values:
            print(f"{kind}: {min(values):.2f} to {max(values):.2f} over {len(values)} pairs of runs")


if __name__ == "__main__":
    main()
