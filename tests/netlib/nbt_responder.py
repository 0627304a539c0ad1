#!/usr/bin/env python3
"""A NetBIOS node-status responder on UDP 137 for tests and benchmarks.

Each argument scripts one address: ADDRESS=KIND[@DELAY_MS], where KIND is
  a MAC such as 02:00:5e:10:00:01  answer with that unit id and two names,
  zero                             answer with names and an all-zero unit id,
  nonames                          answer with a unit id but no names,
  silent                           take the query and never answer.
The responder binds 137 on each address (which must be local), writes READY_FILE
once every socket is bound, and runs until killed or for at most LIFETIME seconds.
Usage: nbt_responder.py READY_FILE LIFETIME ADDRESS=KIND[@DELAY_MS]...
"""
import os
import select
import socket
import struct
import sys
import time

NBSTAT = 0x21
CLASS_IN = 1


def question_name(packet):
    """The encoded name of the query, as sent (length-prefixed labels)."""
    i = 12
    while i < len(packet) and packet[i] != 0:
        i += 1 + packet[i]
    return packet[12:i + 1], i + 1


def reply(query, kind, host):
    if len(query) < 12 + 34 + 4:
        return None
    (trn,) = struct.unpack(">H", query[:2])
    name, end = question_name(query)
    if end + 4 > len(query) or struct.unpack(">H", query[end:end + 2])[0] != NBSTAT:
        return None
    if kind == "zero":
        unit, names = bytes(6), 2
    elif kind == "nonames":
        unit, names = bytes.fromhex("02005e10ffee"), 0
    else:
        unit, names = bytes.fromhex(kind.replace(":", "").replace("-", "")), 2
    label = "H" + host.replace(".", "-")
    table = b""
    for n in range(names):
        # The node's own name, then its workgroup (a group name, flag 0x8000).
        nb = (label if n == 0 else "LUMIDEXTEST").encode()[:15].ljust(15, b" ") + b"\x00"
        table += nb + struct.pack(">H", 0x0400 | (0x8000 if n else 0))
    stats = unit + bytes(40)
    rdata = bytes([names]) + table + stats
    header = struct.pack(">HHHHHH", trn, 0x8400, 0, 1, 0, 0)
    return header + name + struct.pack(">HHIH", NBSTAT, CLASS_IN, 0, len(rdata)) + rdata


def main():
    ready, lifetime, hosts = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    socks = {}
    for host in hosts:
        addr, _, rest = host.partition("=")
        kind, _, delay = rest.partition("@")
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, 137))
        socks[s] = (addr, kind.lower(), int(delay or 0) / 1000.0)
    with open(ready + ".tmp", "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(ready + ".tmp", ready)

    pending = []  # (due time, socket, packet, peer)
    stop = time.monotonic() + lifetime
    while time.monotonic() < stop:
        now = time.monotonic()
        wait = min([p[0] for p in pending] + [stop]) - now
        readable, _, _ = select.select(list(socks), [], [], max(0.0, min(wait, 1.0)))
        for s in readable:
            packet, peer = s.recvfrom(2048)
            addr, kind, delay = socks[s]
            if kind == "silent":
                continue
            answer = reply(packet, kind, addr)
            if answer:
                pending.append((time.monotonic() + delay, s, answer, peer))
        now = time.monotonic()
        for item in [p for p in pending if p[0] <= now]:
            pending.remove(item)
            item[1].sendto(item[2], item[3])


if __name__ == "__main__":
    main()
