#!/usr/bin/env python3
"""A simulated reservation service for trying the program offline.

Usage: simulator.py --certs DIR [--port PORT] [--period SECONDS] [--ready-file FILE]
                    [--until-stdin-closes]

Serves, on loopback HTTPS only, the store document at /CN/zh_CN/reserve/A/stores.json (about 40
invented stores), the four families' availability documents at
/CN/zh_CN/reserve/{H,F,A,G}/availability.json (every store, every part of the family) and the
reservation page /CN/zh_CN/reserve/<code>?quantity=..&store=..&partNumber=.., a small HTML page
that names the store, part and quantity of the link.

Stock comes and goes: time runs in slots of PERIOD seconds (default 3). In each slot a few
(store, part) pairs of every family have both flags set; a pair stays in stock for one or two
slots. The first store of the directory is the show-case: every part of it is in stock in two
slots out of five, so a watch there matches within about ten seconds.

When ready it prints its address and, with --ready-file, writes the port to FILE.

The certificate (a CA and a server certificate for 127.0.0.1 and localhost) is made in DIR on
first run and reused afterwards, with DIR/roots.pem: the system's trusted roots and that CA in
one bundle, which the program's demo variant trusts in place of the system's roots. The process
ends on SIGTERM/SIGINT and, with --until-stdin-closes, when its standard input closes, so that a
parent that dies takes it along.
"""

import argparse
import hashlib
import html
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_server  # noqa: E402  (the local HTTPS server of the tests)

BASE = "/CN/zh_CN/reserve/"

# Part numbers per product code, in catalogue order.
FAMILIES = {
    "H": "MG7Y3 MG803 MG823 MG833 MG813 MG843 MG853 MG873 MG883 MG863 "
         "MG893 MG8A3 MG8D3 MG8E3 MG8C3",
    "F": "MGGM3 MGGN3 MGGQ3 MGGT3 MGGP3 MGGU3 MGGV3 MGGX3 MGGY3 MGGW3 "
         "MGH13 MGH23 MGH43 MGH53 MGH33",
    "A": "MGL93 MGLA3 MGLC3 MGLD3 MGLE3 MGLF3 MGLG3 MGLH3 MGLJ3 MGLK3 MGLL3 MGLM3",
    "G": "MGC03 MGC13 MGC23 MGC33 MGC43 MGC53 MGC63 MGC73 MGC93 MGCA3 MGCC3 MGCE3",
}
FAMILIES = {code: [p + "CH/A" for p in parts.split()] for code, parts in FAMILIES.items()}

# Invented stores: (city, store name). Store numbers are made up as well.
STORES = [
    ("演示市", "演示广场"), ("北京", "朝阳大悦城"), ("北京", "西单中心"), ("北京", "望京天街"),
    ("上海", "静安嘉里"), ("上海", "陆家嘴中心"), ("上海", "徐家汇公园"), ("上海", "五角场"),
    ("广州", "天河路"), ("广州", "珠江新城"), ("深圳", "福田中心"), ("深圳", "南山海岸"),
    ("杭州", "西湖湖滨"), ("杭州", "钱江新城"), ("南京", "新街口"), ("南京", "河西万达"),
    ("成都", "春熙路"), ("成都", "高新天府"), ("重庆", "解放碑"), ("重庆", "观音桥"),
    ("天津", "滨江道"), ("天津", "南开大悦"), ("武汉", "江汉路"), ("武汉", "光谷广场"),
    ("西安", "钟楼"), ("西安", "曲江新区"), ("苏州", "金鸡湖"), ("苏州", "观前街"),
    ("无锡", "恒隆广场"), ("宁波", "天一广场"), ("厦门", "中山路"), ("福州", "东街口"),
    ("长沙", "五一广场"), ("郑州", "二七广场"), ("济南", "泉城路"), ("青岛", "五四广场"),
    ("沈阳", "中街"), ("大连", "星海广场"), ("昆明", "南屏街"), ("南宁", "朝阳广场"),
]
STORE_NUMBERS = ["R%03d" % (701 + i) for i in range(len(STORES))]


def store_document():
    return json.dumps({"stores": [
        {"storeNumber": number, "city": city, "storeName": name, "enabled": True}
        for number, (city, name) in zip(STORE_NUMBERS, STORES)]}, ensure_ascii=False)


def in_stock(store, part, slot):
    if store == STORE_NUMBERS[0]:
        return slot % 5 in (1, 2)
    # A pair comes into stock in about one slot in fifteen and stays for two slots.
    def starts(s):
        digest = hashlib.blake2s(("%s/%s/%d" % (store, part, s)).encode(), digest_size=2)
        return int.from_bytes(digest.digest(), "big") % 15 == 0
    return starts(slot) or starts(slot - 1)


def availability_document(code, slot):
    stores = {}
    for store in STORE_NUMBERS:
        stores[store] = {
            part: {"availability": {"contract": stock, "unlocked": stock}}
            for part in FAMILIES[code] for stock in [in_stock(store, part, slot)]}
    return json.dumps({"stores": stores, "updated": int(time.time() * 1000)},
                      separators=(",", ":"))


def reservation_page(code, query):
    fields = urllib.parse.parse_qs(query, keep_blank_values=True)

    def field(name):
        return html.escape(fields.get(name, [""])[0])
    return ("<!doctype html><meta charset=utf-8><title>模拟预约</title>"
            "<h1>模拟预约页面</h1><p>门店: %s</p><p>型号: %s</p><p>数量: %s</p>"
            "<p>产品代码: %s</p>" % (field("store"), field("partNumber"), field("quantity"),
                                   html.escape(code)))


class Routes:
    """Stands in for the test server's route table: every document is made when asked for."""

    def __init__(self, period):
        self.period = period

    def get(self, path):
        slot = int(time.time() / self.period)
        address, _, query = path.partition("?")
        if address == BASE + "A/stores.json":
            return json_route(store_document())
        for code in FAMILIES:
            if address == BASE + code + "/availability.json":
                return json_route(availability_document(code, slot))
            if address == BASE + code and query:
                return {"status": 200, "body": reservation_page(code, query),
                        "headers": [["Content-Type", "text/html; charset=utf-8"]]}
        return None


def json_route(body):
    return {"status": 200, "body": body, "headers": [["Content-Type", "application/json"]]}


def certificates_fresh(certs):
    for name in ("ca.pem", "roots.pem", "server.pem", "server.key"):
        if not os.path.exists(os.path.join(certs, name)):
            return False
    # Remake them when they expire within the hour.
    check = subprocess.run(["openssl", "x509", "-checkend", "3600", "-noout",
                            "-in", os.path.join(certs, "server.pem")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return check.returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--period", type=float, default=3.0)
    parser.add_argument("--ready-file")
    parser.add_argument("--until-stdin-closes", action="store_true")
    args = parser.parse_args()

    os.makedirs(args.certs, exist_ok=True)
    if not certificates_fresh(args.certs):
        test_server.make_certificates(args.certs)
        test_server.write_roots(args.certs, "roots.pem")
    test_server.routes = Routes(args.period)

    server = test_server.Server("main", test_server.tls_context(args.certs, "server"), args.port)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    port = server.server_address[1]
    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as ready:
            ready.write("%d\n" % port)
        os.replace(args.ready_file + ".tmp", args.ready_file)
    print("simulator: https://127.0.0.1:%d%s (Ctrl-C to stop)" % (port, BASE), flush=True)

    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())

    def watch_input():
        sys.stdin.buffer.read()  # returns when the parent closes our input or ends
        done.set()
    if args.until_stdin_closes:
        threading.Thread(target=watch_input, daemon=True).start()
    done.wait()
    test_server.stop.set()
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
