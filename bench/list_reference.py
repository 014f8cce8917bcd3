#!/usr/bin/env python3
"""The simplest honest script that prints what `kestrand2file list FILE` prints for one
"WinHex Pos v2.1" position file: the PXT text of its hits, sizes chained from hit to hit.
The keyword bytes are copied as they are (the program decodes and encodes them again with
the same code page, which gives the same bytes for valid text).
Usage: list_reference.py FILE > out.pxt"""
import datetime
import struct
import sys

EPOCH = datetime.datetime(1601, 1, 1)


def time_text(filetime):
    seconds = filetime // 10_000_000 + (1 if filetime % 10_000_000 >= 5_000_000 else 0)
    t = EPOCH + datetime.timedelta(seconds=seconds)
    text = f"{t.year:04d}/{t.month}/{t.day}"
    if t.hour or t.minute or t.second:
        text += f" {t.hour}:{t.minute:02d}:{t.second:02d}"
    return text.encode()


def main():
    data = open(sys.argv[1], "rb").read()
    count = struct.unpack_from("<I", data, 20)[0]
    first_length = struct.unpack_from("<H", data, 24)[0]
    fixed = len(data) == 24 + count * first_length
    rows = []
    at = 24
    for i in range(count):
        length = struct.unpack_from("<H", data, at)[0]
        offset = int.from_bytes(data[at + 4:at + 10], "little")
        filetime = struct.unpack_from("<Q", data, at + 20)[0]
        keyword_length = struct.unpack_from("<H", data, at + 32)[0]
        keyword = data[at + 34:at + 34 + keyword_length]
        rows.append([offset, offset // 512, 0, keyword, time_text(filetime)])
        if i > 0:
            rows[i - 1][2] = offset // 512 - rows[i - 1][1]
        at = 24 + (i + 1) * first_length if fixed else at + length
    out = [b"WinHex Pos v2.1\r\n"]
    for number, (offset, sector, size, keyword, time) in enumerate(rows, 1):
        out.append(b"%d\t%X\t%d\t%d\t%d\t%s\t%s\r\n" % (number, offset, offset, sector, size, keyword, time))
    sys.stdout.buffer.write(b"".join(out))


if __name__ == "__main__":
    main()
