#!/usr/bin/python3
"""Reads a dBase table with dbfread and prints header, fields and records as JSON.

Values are tagged strings: "S:<text>", "I:<int>", "F:<float repr>", "D:<iso date>",
"T:<iso date-time>", "X:<hex bytes>"; null for an empty field. Binary memo fields (B) are read
raw from the memo file, because dbfread cuts them at the first 0x1F byte.
"""
import datetime
import json
import struct
import sys

from dbfread import DBF


def tagged(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return "L:%s" % value
    if isinstance(value, int):
        return "I:%d" % value
    if isinstance(value, float):
        return "F:%r" % value
    if isinstance(value, datetime.datetime):
        return "T:" + value.isoformat(timespec="milliseconds")
    if isinstance(value, datetime.date):
        return "D:" + value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return "X:" + bytes(value).hex()
    return "S:" + str(value)


def raw_memo(memo_file, raw_index):
    text = raw_index.strip(b" \0")
    if not text:
        return None
    memo_file.seek(int(text) * 512)
    marker, length = struct.unpack("<4sL", memo_file.read(8))
    if marker != b"\xff\xff\x08\x00":
        return "bad block marker " + marker.hex()
    return "X:" + memo_file.read(length - 8).hex()


def main(path):
    table = DBF(path, char_decode_errors="strict")
    raw_table = DBF(path, raw=True)
    out = {
        "version": table.header.dbversion,
        "language": table.header.language_driver,
        "numrecords": table.header.numrecords,
        "recordlen": table.header.recordlen,
        "fields": [
            {"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
            for f in table.fields
        ],
        "records": [],
        "raw": [],
    }
    memo_file = None
    if table.memofilename:
        memo_file = open(table.memofilename, "rb")
        next_free, = struct.unpack("<L", memo_file.read(4))
        memo_file.seek(20)
        block_size, = struct.unpack("<H", memo_file.read(2))
        out["memo"] = {"file": table.memofilename, "next_free": next_free,
                       "block_size": block_size}
    binary = {f.name for f in table.fields if f.type == "B"}
    for record, raw in zip(table, raw_table):
        values = {}
        for name, value in record.items():
            values[name] = raw_memo(memo_file, raw[name]) if name in binary else tagged(value)
        out["records"].append(values)
        out["raw"].append({name: value.decode("latin-1") for name, value in raw.items()})
    if memo_file:
        memo_file.close()
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
