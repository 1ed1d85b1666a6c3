#!/usr/bin/env python3
"""How DL classification scales with the threads it may use.

usage: PYTHONPATH=build/dev/python python3 bench/dl/thread_scaling.py [--threads 1,2,4,6]
           [--cases reuse-union,reuse-functional,...,wine,propreo] [--runs 1] [--dir /tmp/kvscaling]

Cases: the 20,000-class shapes of bench/python/dl_shapes_bench.py (reuse-union, reuse-universal,
reuse-functional, reuse-maxcard: its "reuse" style; random-union: its default style), the 2,000-class
chain with one union (chain), and the real ontologies wine and propreo (../shared/data/real, read in
place). Each run is a fresh process with KAVRENDIL_DL_MAX_WORKERS set to the thread count: the
seconds of classify() on profile "dl" (load excluded; the least of --runs), and the speed-up over the
first thread count. Run it under the cores it may use (taskset): more threads than cores measure the
machine, not the classifier. Not a test: it asserts nothing.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
REAL = os.path.join(os.path.dirname(REPO), "shared", "data", "real")
sys.path.insert(0, os.path.join(REPO, "bench", "python"))

CHILD = r"""
import sys, time, warnings, _kavrendil
warnings.simplefilter("ignore")
r = _kavrendil.Reasoner(path=sys.argv[1], profile="dl", trusted=True, lenient=True)
t = time.perf_counter()
r.classify()
print(time.perf_counter() - t)
"""


def shape_file(name, directory):
    import dl_shapes_bench

    path = os.path.join(directory, name + ".ofn")
    if not os.path.exists(path):
        if name == "chain":
            body = dl_shapes_bench.shape_axioms("chain", 0, 2000)
        else:
            style, shape = name.split("-")
            body = dl_shapes_bench.shape_axioms(shape, 20000, 2000, style)
        dl_shapes_bench.write(path, body)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--threads", default="1,2,4,6")
    ap.add_argument("--cases", default="reuse-union,reuse-universal,reuse-functional,reuse-maxcard,random-union,"
                                       "chain,wine,propreo")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--dir", default="/tmp/kvscaling")
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    threads = [int(t) for t in a.threads.split(",")]
    print(f"{'case':18}" + "".join(f"{t:>8}" for t in threads) + "   speed-up at the last", flush=True)
    for case in a.cases.split(","):
        if case in ("wine", "propreo"):
            path = os.path.join(REAL, case + ".owl")
            if not os.path.exists(path):
                print(f"{case:18} skipped (file absent)")
                continue
        else:
            path = shape_file(case, a.dir)
        times = []
        for t in threads:
            env = dict(os.environ, KAVRENDIL_DL_MAX_WORKERS=str(t))
            best = None
            for _ in range(a.runs):
                done = subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, text=True, env=env,
                                      timeout=1200)
                secs = float(done.stdout.strip()) if done.returncode == 0 else float("nan")
                best = secs if best is None else min(best, secs)
            times.append(best)
        print(f"{case:18}" + "".join(f"{s:8.2f}" for s in times) + f"   {times[0] / times[-1]:.2f}x", flush=True)


if __name__ == "__main__":
    main()
