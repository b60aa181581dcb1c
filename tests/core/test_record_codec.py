#!/usr/bin/python3
"""Checks the independent record codec against byte strings written out by hand, so that the
C++ tests that rely on it compare with a reader that is itself right."""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record_codec  # noqa: E402


def check(condition, text):
    if not condition:
        print("FAIL: " + text)
        sys.exit(1)


# A raw record: magic, version, marker 0.
raw = bytes.fromhex("67121146" "00010007" "00000000")
rec = record_codec.decode_measurement(record_codec.Reader(raw))
check(rec == {"magic": 0x67121146, "version": 0x10007, "marker": 0}, "raw record %r" % rec)

# QString "Ab" and a null string, QDateTime 2000-01-01 00:00:01.000 local.
r = record_codec.Reader(bytes.fromhex("00000004" "00410062" "ffffffff"
                                      "0000000000256859" "000003e8" "00"))
check(r.string() == "Ab", "string")
check(r.string() is None, "null string")
check(r.datetime() == {"jd": 2451545, "ms": 1000, "timeSpec": 0}, "date time")

# A QMap<int,double> as Qt 5 writes it: last key first.
r = record_codec.Reader(bytes.fromhex("00000002" "00000002") + struct.pack(">d", 34.9)
                        + bytes.fromhex("00000001") + struct.pack(">d", 35.0))
check(r.pairs(r.i32, r.f64) == [(2, 34.9), (1, 35.0)], "map")

# Truncation is reported, not guessed.
try:
    record_codec.decode_measurement(record_codec.Reader(raw[:10]))
    check(False, "truncated record decoded")
except record_codec.Truncated:
    pass

# Legacy fixtures decode to what they were made from.
for version in (0x10001, 0x10003, 0x10004):
    fixture = record_codec.legacy_fixture(version)
    data = record_codec.encode_measurement(fixture)
    back = record_codec.decode_measurement(record_codec.Reader(data))
    check(not record_codec.compare(fixture, back, "fixture"), "fixture 0x%x" % version)
    check(("opdMap" in back) == (version < 0x10004), "OPD form of 0x%x" % version)

# The scan record layout: 8432 bytes, counts at their offsets.
scan = bytearray(8432)
struct.pack_into("<HHI", scan, 0, 7, 1, 0x80000010)
struct.pack_into("<d", scan, 16, 0.5)
struct.pack_into("<I", scan, 32, 2)
struct.pack_into("<dd", scan, 40, 3.0, 4.5)
struct.pack_into("<ff", scan, 168, 100.0, 200.0)
struct.pack_into("<I", scan, 232, 4098)
struct.pack_into("<h", scan, 236 + 2 * 4097, -5)
s = record_codec.decode_scan(bytes(scan))
check(s["scan_index"] == 7 and s["channel"] == 1 and s["status"] == 0x80000010, "scan header")
check(s["peaks"][:2] == [3.0, 4.5] and s["amplitudes"][:2] == [100.0, 200.0], "scan peaks")
check(s["num_samples"] == 4098 and s["samples"][4097] == -5, "scan samples")

with tempfile.TemporaryDirectory() as folder:
    out = os.path.join(folder, "f.bin")
    js = os.path.join(folder, "f.json")
    check(record_codec.main(["x", "encode-legacy", "0x10003", out, js]) == 0, "encode-legacy command")
    check(os.path.getsize(out) > 12, "fixture written")
print("ok")
