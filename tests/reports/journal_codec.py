#!/usr/bin/python3
"""Independent reader of the report journal (".qel4"): QDataStream version 17 records, big-endian.

Written from the byte layout alone; the measurement block is decoded by the record codec of
tests/core. Shares nothing with the C++ reader, so a misread layout shows as a disagreement.

Commands (exit code 0 on success, 1 when the journal does not decode, 2 on bad usage):
  dump JOURNAL   print the records as a JSON list; a trailing incomplete record is reported as
                 {"incomplete": offset} as the last element
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
import record_codec  # noqa: E402

MAGIC = 0x67122112
STREAM_VERSION = 17
HEADER_VERSION = 0x01000000
COMMON_VERSION = 0x01000001


class BadRecord(Exception):
    pass


def uuid(r):
    raw = r.take(16)
    return "{%s-%s-%s-%s-%s}" % (raw[0:4].hex(), raw[4:6].hex(), raw[6:8].hex(), raw[8:10].hex(), raw[10:16].hex())


def date(r):
    return {"jd": r.i64()}


def decode_record(r):
    start = r.pos
    rec = {"offset": start}
    magic, ds_version, hdr_version, item_type = r.u32(), r.i32(), r.u32(), r.i32()
    if magic != MAGIC or ds_version != STREAM_VERSION or hdr_version > HEADER_VERSION or not 1 <= item_type <= 6:
        raise BadRecord("bad header at %d: %08x %d %08x %d" % (start, magic, ds_version, hdr_version, item_type))
    rec["type"] = item_type
    rec["hdrVersion"] = hdr_version
    rec["cmnVersion"] = r.u32()
    rec["uuid"] = uuid(r)
    rec["parent"] = uuid(r)
    rec["name"] = r.string()
    rec["comment"] = r.string()
    rec["timestamp"] = r.datetime()
    rec["operator"] = r.string()
    rec["flags"] = r.i32() if rec["cmnVersion"] >= COMMON_VERSION else 0
    rec["measurement"] = record_codec.decode_measurement(r)
    if rec["measurement"]["magic"] != record_codec.MAGIC:
        raise BadRecord("bad measurement block at %d" % start)
    if item_type == 1:
        rec["version"] = r.u32()
        rec["directory"] = r.string()
        rec["reportName"] = r.string()
        rec["software"] = r.string()
        count = r.i32()
        if count < 0 or count > len(r.data):
            raise BadRecord("operator count %d" % count)
        rec["operators"] = [r.string() for _ in range(count)]
        rec["lastModified"] = r.datetime()
        rec["instrumentId"] = r.string()
        rec["calibrationDate"] = r.string()
    elif item_type == 2:
        rec["version"] = r.u32()
        rec["lensType"] = r.string()
        rec["salineLot"] = r.string()
        rec["salineExpiry"] = date(r)
    elif item_type == 3:
        rec["version"] = r.u32()
        rec["lensType"] = r.string()
    elif item_type in (4, 5):
        rec["version"] = r.u32()
    rec["size"] = r.pos - start
    return rec


def decode_journal(data):
    r = record_codec.Reader(data)
    records = []
    while r.pos < len(data):
        start = r.pos
        try:
            records.append(decode_record(r))
        except record_codec.Truncated:
            records.append({"incomplete": start})
            break
    return records


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            records = decode_journal(data)
        except (BadRecord, ValueError, UnicodeDecodeError) as error:
            print("decode failed: %s" % error)
            return 1
        print(json.dumps(records))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
