#!/usr/bin/env python3
"""Lists the strongest links of a run beside the known network of the example.

    show_links.py RESULT_FILE [NETWORK_FILE] [COUNT] [REPLICA]

RESULT_FILE is either
  - a serialQuorix "perc" file: the link values of n x n gene pairs, column by
    column (entry (i, j): the link from gene i to gene j). They are divided by
    all GIBBS_NUMBER steps although only the second half is counted, so a link
    present in every counted step shows 0.5; or
  - mpiQuorix.out: the section "# Mean of transition(T)" of replica REPLICA
    (default 1), whose line j holds the links into gene j: the share of the
    counted steps in which each link was present, 1.00 for every step.

Both hold the matrix column by column, so one reading serves them.
"""
import math
import sys


def read_perc(path):
    with open(path) as f:
        return [float(v) for v in f.read().split()]


def read_mpi_mean_t(path, replica):
    """The mean T of one replica of mpiQuorix.out, its lines joined in order."""
    head = f"## CPU{replica},"
    values = []
    state = "before"
    with open(path) as f:
        for line in f:
            if state == "before" and line.startswith(head):
                state = "replica"
            elif state == "replica" and line.startswith("# Mean of transition(T)"):
                state = "matrix"
            elif state == "matrix":
                if line.startswith("#"):
                    return values
                values.extend(float(v) for v in line.split())
    if state == "before":
        sys.exit(f"{path}: no replica {replica} (line '{head}...')")
    sys.exit(f"{path}: the mean T of replica {replica} ends early")


def is_mpi_results(path):
    with open(path) as f:
        return f.readline().startswith("#")


def read_network(path):
    links = set()
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                source, target = line.split()[:2]
                links.add((int(source), int(target)))
    return links


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    replica = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    try:
        if is_mpi_results(path):
            values = read_mpi_mean_t(path, replica)
            column = "mean T"
        else:
            values = read_perc(path)
            column = "perc"
    except ValueError as e:
        sys.exit(f"{path}: not a table of numbers ({e})")
    n = math.isqrt(len(values))
    if n * n != len(values):
        sys.exit(f"{path}: {len(values)} values are not a square matrix")
    truth = read_network(sys.argv[2]) if len(sys.argv) > 2 else set()
    links = [(values[(j - 1) * n + (i - 1)], i, j) for j in range(1, n + 1) for i in range(1, n + 1) if i != j]
    links.sort(reverse=True)
    print(f"  from    to  {column:>9}  known link")
    for value, i, j in links[:count]:
        if (i, j) in truth:
            known = "yes"
        elif (j, i) in truth:
            known = "reversed"
        else:
            known = ""
        print(f"{i:6d}{j:6d}{value:11.3f}  {known}")


if __name__ == "__main__":
    main()
