#!/usr/bin/env python3
"""The monitor pass of pass_bench.cpp written plainly in Python (standard json module), over the
same documents and watches, which `pass_bench --write-inputs DIR` writes. Prints the minimum of
repetitions. usage: pass_bench.py DIR"""

import json
import sys
import time


def read_inputs(folder, name):
    with open("%s/%s.json" % (folder, name), encoding="utf-8") as f:
        body = f.read()
    with open("%s/%s.watches" % (folder, name), encoding="utf-8") as f:
        table = [tuple(line.rstrip("\n").split("\t")) for line in f]
    return body, table


def flag(v):
    if v is True:
        return True
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return v != 0
    return isinstance(v, str) and v.lower() in ("1", "t", "true")


def one_pass(fetch, table):
    stamp = time.strftime("%Y-%m-%d %H:%M:%S")
    cache = {}
    report = []
    for key, label in table:
        model = label.split(" ")[-3]
        if not cache.get(model):
            cache[model] = json.loads(fetch(model))
        store, part = key.split(".")
        availability = cache[model].get("stores", {}).get(store, {}).get(part, {}).get(
            "availability", {})
        if flag(availability.get("contract")) and flag(availability.get("unlocked")):
            raise RuntimeError("a watch matched")
        report.append("%s %s无货\n" % (stamp, label))
    return "".join(report)


def measure(folder, name, repetitions):
    body, table = read_inputs(folder, name)
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        one_pass(lambda model: body, table)
        best = min(best, time.perf_counter() - start)
    print("python %-9s %8d bytes, %5d watches: min %10.1f us"
          % (name, len(body), len(table), best * 1e6))


if __name__ == "__main__":
    measure(sys.argv[1], "realistic", 200)
    measure(sys.argv[1], "large", 10)
