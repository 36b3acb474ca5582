#!/usr/bin/env python3
"""The exact tests of aumi-eval, done plainly with SciPy, for eval_bench to
time against: reads the mail-in printouts of a printer file (as the program
prints them), and writes per printout, mode and trials count the runs, hits,
trials, the exact one- and two-sided binomial p-values, the Clopper-Pearson
interval and the variance test, and per printout the generator tests, as
CSV on standard output. No checks, no verdict: only the arithmetic."""
import sys

from scipy import stats

TRIALS = (20, 30, 40)


def frequencies(line, t):
    f = [0] * (t + 1)
    for entry in line.split():
        s, n = entry.split(":")
        f[int(s)] = int(n)
    return f


def row(out, name, mode, trials, runs, hits, n, scores=None):
    one = stats.binomtest(hits, n, 0.25, alternative="greater").pvalue
    test = stats.binomtest(hits, n, 0.25)
    ci = test.proportion_ci(0.95, method="exact")
    var = ""
    if scores is not None and runs > 1:
        mean = sum(s * c for s, c in enumerate(scores)) / runs
        ss = sum(c * (s - mean) ** 2 for s, c in enumerate(scores))
        chi = ss / (0.1875 * trials)
        up = stats.chi2.sf(chi, runs - 1)
        low = stats.chi2.cdf(chi, runs - 1)
        var = "%r,%r" % (chi, min(1.0, 2 * min(up, low)))
    out.append("%s,%s,%s,%d,%d,%d,%r,%r,%r,%r,%s\n" % (
        name, mode, trials or "all", runs, hits, n, one, test.pvalue, ci.low, ci.high, var))


def main():
    lines = open(sys.argv[1], encoding="latin-1").read().split("\n")
    out = []
    for i, line in enumerate(lines):
        if "PL:" not in line:
            continue
        name = lines[i - 5].strip()[:33].strip() if i >= 5 else ""
        blocks = []
        for b in range(2):
            at = i + 22 + 9 * b
            blocks.append([frequencies(lines[at + 1 + k], t) for k, t in enumerate(TRIALS)])
        for mode, tables in (("ESP", [blocks[0]]), ("PK", [blocks[1]]), ("both", blocks)):
            all_runs = all_hits = all_n = 0
            for k, t in enumerate(TRIALS):
                f = [sum(tab[k][s] for tab in tables) for s in range(t + 1)]
                runs = sum(f)
                if runs == 0:
                    continue
                hits = sum(s * c for s, c in enumerate(f))
                row(out, name, mode, t, runs, hits, runs * t, f)
                all_runs, all_hits, all_n = all_runs + runs, all_hits + hits, all_n + runs * t
            if all_runs:
                row(out, name, mode, 0, all_runs, all_hits, all_n)
        last = lines[i + 46].split()
        c4 = [int(x) for x in last[-5:-1]]
        c10 = [int(x) for x in lines[i + 47].split()[-11:-1]]
        out.append("%s,generator,%r,%r\n" % (
            name, stats.chi2.sf(sum((c - 50) ** 2 / 50 for c in c4), 3),
            stats.chi2.sf(sum((c - 50) ** 2 / 50 for c in c10), 9)))
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
