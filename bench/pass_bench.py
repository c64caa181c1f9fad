#!/usr/bin/env python3
"""The monitor pass of pass_bench.cpp written plainly in Python (standard json module), over the
same generated documents and watches, for comparison. Prints the minimum of repetitions."""

import json
import time

# The 15 options of the iphone12mini family, as the catalogue lists them.
MINI = [
    "iphone12mini 64gb 黑色-MG7Y3CH/A", "iphone12mini 64gb 白色-MG803CH/A",
    "iphone12mini 64gb 蓝色-MG823CH/A", "iphone12mini 64gb 绿色-MG833CH/A",
    "iphone12mini 64gb 红色-MG813CH/A", "iphone12mini 128gb 黑色-MG843CH/A",
    "iphone12mini 128gb 白色-MG853CH/A", "iphone12mini 128gb 蓝色-MG873CH/A",
    "iphone12mini 128gb 绿色-MG883CH/A", "iphone12mini 128gb 红色-MG863CH/A",
    "iphone12mini 256gb 黑色-MG893CH/A", "iphone12mini 256gb 白色-MG8A3CH/A",
    "iphone12mini 256gb 蓝色-MG8D3CH/A", "iphone12mini 256gb 绿色-MG8E3CH/A",
    "iphone12mini 256gb 红色-MG8C3CH/A",
]


def store_number(i):
    return "R%03d" % (100 + i)


def availability_document(stores):
    parts = []
    for s in range(stores):
        entries = []
        for p in range(15):
            contract = "true" if (s + p) % 7 == 0 else "false"
            entries.append('"%s":{"availability":{"contract":%s,"unlocked":false}}'
                           % (MINI[p].split("-")[1], contract))
        parts.append('"%s":{%s}' % (store_number(s), ",".join(entries)))
    return ('{"stores":{%s},"updated":1604538187000,"reservationURL":"https://reserve.test/"}'
            % ",".join(parts))


def watches(count, stores):
    table = []
    for i in range(count):
        s, k = i % stores, i // stores
        store = "%s-城市%d 店%d" % (store_number(s), s % 30, s)
        model = MINI[(s + 4 * k) % 15]
        table.append((store.split("-")[0] + "." + model.split("-")[1],
                      store.split("-")[1] + " " + model.split("-")[0]))
    return table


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


def measure(name, stores, count, repetitions):
    body = availability_document(stores)
    table = watches(count, stores)
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        one_pass(lambda model: body, table)
        best = min(best, time.perf_counter() - start)
    print("python %-9s %8d bytes, %5d watches: min %10.1f us"
          % (name, len(body), len(table), best * 1e6))


if __name__ == "__main__":
    measure("realistic", 45, 54, 200)
    measure("large", 4000, 10000, 10)
