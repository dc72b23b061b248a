#!/usr/bin/env python3
"""Scores the links of runs against a known network, and compares the runs.

    score_links.py NETWORK_FILE RESULT [RESULT ...]

A RESULT is a serialQuorix "perc" file of a run with an even GIBBS_NUMBER (its
values are doubled into the share of the counted steps), or mpiQuorix.out:K
for the mean T of replica K. A link is called when it was present in more than
half the counted steps. For each RESULT one line gives the links called,
precision (share of the called links that are true links) and recall (share
of the true links called), first with the direction counted, then for gene
pairs regardless of direction (a pair is called when its two links together
were present in more than half the counted steps), and, for a "perc" file, the
mean of the step scores of the "logm" file beside it. With two RESULTs or more,
one line per two of them gives the gene pairs whose share of the counted steps
linked, either way, differs by more than 0.5, and a last line ("over N
results: ...") the range of each figure over all the RESULTs, how many called
exactly the true links (each the right way round), and the range and median of
the gene pairs apart.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))
from show_links import read_mpi_mean_t, read_network, read_perc  # noqa: E402


def read_result(name):
    """The shares of the counted steps as {(i, j): share}, and the logm mean or None."""
    path, _, replica = name.rpartition(":") if name.rpartition(":")[2].isdigit() else (name, "", "")
    if replica:
        values = read_mpi_mean_t(path, int(replica))
        logm = None
    else:
        values = [2.0 * v for v in read_perc(path)]
        p = Path(path)
        logm_file = p.with_name("logm" + p.name[4:]) if p.name.startswith("perc") else None
        logm = None
        if logm_file is not None and logm_file.exists():
            scores = [float(line.split()[1]) for line in logm_file.read_text().splitlines() if line.strip()]
            logm = sum(scores) / len(scores) if scores else None
    n = round(len(values) ** 0.5)
    if n * n != len(values):
        sys.exit(f"{name}: {len(values)} values are not a square matrix")
    # Column j holds the links into gene j.
    return {(i, j): values[(j - 1) * n + (i - 1)] for j in range(1, n + 1) for i in range(1, n + 1) if i != j}, logm


def pairs(shares):
    out = {}
    for (i, j), v in shares.items():
        key = (min(i, j), max(i, j))
        out[key] = out.get(key, 0.0) + v
    return out


def ratio(a, b):
    return f"{a / b:4.2f}" if b else "   -"


def span(values):
    low, high = min(values), max(values)
    text = (lambda v: f"{v}") if isinstance(values[0], int) else (lambda v: f"{v:.2f}")
    return text(low) if low == high else f"{text(low)} to {text(high)}"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1].strip())
    truth = read_network(sys.argv[1])
    truth_pairs = {(min(i, j), max(i, j)) for i, j in truth}
    results = [(name, *read_result(name)) for name in sys.argv[2:]]
    figures = {"called": [], "precision": [], "recall": [], "logm mean": []}
    exact = 0
    for name, shares, logm in results:
        called = {link for link, v in shares.items() if v > 0.5}
        hits = len(called & truth)
        called_pairs = {p for p, v in pairs(shares).items() if v > 0.5}
        pair_hits = len(called_pairs & truth_pairs)
        line = (f"{name}: {len(called)} called, precision {ratio(hits, len(called))}, recall {ratio(hits, len(truth))};"
                f" pairs: {len(called_pairs)} called, precision {ratio(pair_hits, len(called_pairs))},"
                f" recall {ratio(pair_hits, len(truth_pairs))}")
        if logm is not None:
            line += f"; logm mean {logm:.0f}"
            figures["logm mean"].append(round(logm))
        print(line)
        figures["called"].append(len(called))
        if called:
            figures["precision"].append(hits / len(called))
        figures["recall"].append(hits / len(truth))
        exact += called == truth
    aparts = []
    for a in range(len(results)):
        for b in range(a + 1, len(results)):
            pa, pb = pairs(results[a][1]), pairs(results[b][1])
            apart = sum(1 for p in pa if abs(pa[p] - pb.get(p, 0.0)) > 0.5)
            aparts.append(apart)
            print(f"{results[a][0]} against {results[b][0]}: {apart} gene pairs apart by more than 0.5")
    if aparts:
        spans = [f"{key} {span(values)}" for key, values in figures.items() if values]
        aparts.sort()
        median = (aparts[(len(aparts) - 1) // 2] + aparts[len(aparts) // 2]) / 2
        print(f"over {len(results)} results: " + ", ".join(spans) + f"; {exact} called exactly the true links;"
              f" gene pairs apart {aparts[0]} to {aparts[-1]} (median {median:g}) over {len(aparts)} pairs of results")


if __name__ == "__main__":
    main()
