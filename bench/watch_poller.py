#!/usr/bin/env python3
"""The plain peer of the watch benchmark: a Python standard-library poller doing what the monitor
does, over the same local service in the same minute.

Usage: watch_poller.py CONFIG   (JSON: {"seconds": S, "ca": FILE, "urls": {family: address},
                                        "pairs": [[family, store, part], ...]})

One TLS context made once (the system's roots plus the test service's CA); every second a pass:
each family's document fetched with urllib (a new connection each time), read with json, and
every pair's two flags tested. Prints one JSON line: passes, CPU seconds, pass times in ms and
the peak resident memory in KiB.
"""

import json
import resource
import ssl
import sys
import time
import urllib.request


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def flag(value):
    if value is True:
        return True
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return value != 0
    return isinstance(value, str) and value.lower() in ("1", "t", "true")


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    context = ssl.create_default_context()
    context.load_verify_locations(cafile=config["ca"])
    pass_ms = []
    matches = 0
    start_cpu = cpu_seconds()
    end = time.monotonic() + config["seconds"]
    while True:
        time.sleep(1)
        if time.monotonic() >= end:
            break
        begun = time.perf_counter()
        documents = {}
        for family, url in config["urls"].items():
            with urllib.request.urlopen(url, context=context, timeout=30) as response:
                documents[family] = json.loads(response.read())
        for family, store, part in config["pairs"]:
            stores = documents[family].get("stores", {})
            availability = stores.get(store, {}).get(part, {}).get("availability", {})
            if flag(availability.get("contract")) and flag(availability.get("unlocked")):
                matches += 1
        pass_ms.append((time.perf_counter() - begun) * 1000)
    print(json.dumps({"passes": len(pass_ms), "cpu_seconds": cpu_seconds() - start_cpu,
                      "pass_ms": pass_ms, "matches": matches,
                      "max_rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}),
          flush=True)


if __name__ == "__main__":
    main()
