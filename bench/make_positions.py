#!/usr/bin/env python3
"""Writes a "WinHex Pos v2.1" position file of N hits for the benchmarks, the records in
the fixed layout: hits at growing offsets of a 2 TB disk with uneven gaps, a GBK keyword
and a time one second apart.
Usage: make_positions.py N PATH"""
import struct
import sys


def main():
    hits = int(sys.argv[1])
    keyword = "数据ab".encode("gbk")
    record_length = 34 + len(keyword)
    out = bytearray(b"WinHex Pos v2.1\0" + struct.pack("<II", 0, hits))
    offset = 1_000_000_007
    filetime = 132_000_000_000_000_000
    for i in range(hits):
        offset += 512 * (1 + (i * 7919) % 4000) + (i % 512)
        out += struct.pack("<HH", record_length, 0x0001)
        out += offset.to_bytes(6, "little") + bytes(10)
        out += struct.pack("<Q", filetime + i * 10_000_000) + bytes(4)
        out += struct.pack("<H", len(keyword)) + keyword
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
