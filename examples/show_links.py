#!/usr/bin/env python3
"""Lists the strongest links of a serialQuorix "perc" file beside the known
network of the example.

    show_links.py PERC_FILE [NETWORK_FILE] [COUNT]

PERC_FILE holds the link frequencies of n x n gene pairs, column by column
(entry (i, j): the link from gene i to gene j). The frequencies are divided by
all GIBBS_NUMBER steps although only the second half is counted, so a link
present in every counted step shows 0.5.
"""
import math
import sys


def read_numbers(path):
    with open(path) as f:
        return [float(v) for v in f.read().split()]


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
    perc = read_numbers(sys.argv[1])
    n = math.isqrt(len(perc))
    if n * n != len(perc):
        sys.exit(f"{sys.argv[1]}: {len(perc)} values are not a square matrix")
    truth = read_network(sys.argv[2]) if len(sys.argv) > 2 else set()
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    links = [(perc[(j - 1) * n + (i - 1)], i, j) for j in range(1, n + 1) for i in range(1, n + 1) if i != j]
    links.sort(reverse=True)
    print("  from    to  frequency  known link")
    for frequency, i, j in links[:count]:
        if (i, j) in truth:
            known = "yes"
        elif (j, i) in truth:
            known = "reversed"
        else:
            known = ""
        print(f"{i:6d}{j:6d}{frequency:11.3f}  {known}")


if __name__ == "__main__":
    main()
