#!/usr/bin/env python3
"""Lists the strongest links of a run, beside a known network when one is given.

RESULT_FILE is either
  - a serialQuorix "perc" file: the link values of n x n gene pairs, column by
    column (entry (i, j): the link from gene i to gene j). They are divided by
    all GIBBS_NUMBER steps although only the second half is counted, so a link
    present in every counted step shows 0.5; or
  - mpiQuorix.out: the section "# Mean of transition(T)" of replica REPLICA
    (default 1), whose line j holds the links into gene j: the share of the
    counted steps in which each link was present, 1.00 for every step.

Both hold the matrix column by column, so one reading serves them.
NETWORK_FILE lists known links, one "regulator target ..." a line (lines
starting with # are skipped); leave it out, or give "", to show the result
file alone.
"""
import argparse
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


def arguments():
    summary, _, details = __doc__.partition("\n\n")
    parser = argparse.ArgumentParser(
        prog="show_links.py",
        description=summary,
        epilog=details,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("result_file", metavar="RESULT_FILE")
    parser.add_argument("network_file", metavar="NETWORK_FILE", nargs="?", default="")
    parser.add_argument("count", metavar="COUNT", nargs="?", type=int, default=15,
                        help="how many links to list (default 15)")
    parser.add_argument("replica", metavar="REPLICA", nargs="?", type=int, default=1,
                        help="the replica of mpiQuorix.out (default 1)")
    return parser.parse_args()


def main():
    args = arguments()
    path = args.result_file
    try:
        if is_mpi_results(path):
            values = read_mpi_mean_t(path, args.replica)
            column = "mean T"
        else:
            values = read_perc(path)
            column = "perc"
    except OSError as e:
        sys.exit(f"{path}: {e.strerror}")
    except ValueError as e:
        sys.exit(f"{path}: not a table of numbers ({e})")
    n = math.isqrt(len(values))
    if n * n != len(values):
        sys.exit(f"{path}: {len(values)} values are not a square matrix")
    truth = None
    if args.network_file:
        try:
            truth = read_network(args.network_file)
        except OSError as e:
            sys.exit(f"{args.network_file}: {e.strerror}")
        except ValueError:
            sys.exit(f"{args.network_file}: not a list of links (regulator target ...)")
    links = [(values[(j - 1) * n + (i - 1)], i, j) for j in range(1, n + 1) for i in range(1, n + 1) if i != j]
    links.sort(reverse=True)
    if truth is None:
        print(f"  from    to  {column:>9}")
    else:
        print(f"  from    to  {column:>9}  known link")
    for value, i, j in links[:args.count]:
        if truth is None:
            print(f"{i:6d}{j:6d}{value:11.3f}")
            continue
        if (i, j) in truth:
            known = "yes"
        elif (j, i) in truth:
            known = "reversed"
        else:
            known = ""
        print(f"{i:6d}{j:6d}{value:11.3f}  {known}")


if __name__ == "__main__":
    main()
