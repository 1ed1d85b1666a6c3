#!/usr/bin/env python3
"""Load speed from Python: Reasoner.load_in on each file, best of N.

usage: PYTHONPATH=build/dev/python python3 bench/owl/py_load_bench.py [--repeat N] FILE...

Prints, per file, its size, the best wall time and MB/s (file size / wall
time), and the least user CPU time of the N loads. For a file shaped like the
Gene Ontology in OWL/XML (about 37 MB), write one with the generator of
bench/python/reuse_bench.py:
  python3 -c "import sys; sys.path.insert(0, 'bench/python'); import reuse_bench as rb; \
c, p, a = rb.generate(190000); rb.write_owx('/tmp/el190000.owx', c, p, a)"
Not a test: it asserts nothing.
"""
import argparse
import gc
import os
import resource
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    import _kavrendil as kv

    for path in args.files:
        directory, name = os.path.split(os.path.abspath(path))
        size = os.path.getsize(path) / 1e6
        best = best_user = float("inf")
        for _ in range(args.repeat):
            gc.collect()
            before = resource.getrusage(resource.RUSAGE_SELF).ru_utime
            start = time.perf_counter()
            loaded = kv.Reasoner.load_in(directory, name)
            wall = time.perf_counter() - start
            user = resource.getrusage(resource.RUSAGE_SELF).ru_utime - before
            del loaded
            best = min(best, wall)
            best_user = min(best_user, user)
        print(f"{name}: {size:.1f} MB, best {best * 1e3:.0f} ms = {size / best:.1f} MB/s, user {best_user * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
