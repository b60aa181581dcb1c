#!/usr/bin/python3
"""Independent reader and writer of the gauge scan record and the measurement record stream form.

Written from the byte layouts alone (QDataStream version 17, big-endian, 64-bit doubles for the
measurement record; little-endian packed 8432 bytes for the scan record), sharing nothing with the
C++ code, so that a misread layout shows as a disagreement.

Commands (exit code 0 on success, 1 on a mismatch, 2 on bad usage):
  decode-measurements BIN EXPECTED_JSON   decode every record in BIN, compare with the JSON list
  decode-scan BIN EXPECTED_JSON           decode one 8432-byte scan record, compare with the JSON object
  encode-legacy VERSION BIN JSON          write a fixture record of an old version and the values it holds
"""
import json
import struct
import sys

MAGIC = 0x67121146
FULL_MARKER = 208

SCAN_FORMAT = "<HHIffdffII16d16fI4098h"
SCAN_SIZE = 8432


class Truncated(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Truncated("need %d bytes at %d of %d" % (n, self.pos, len(self.data)))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        size = struct.calcsize(fmt)
        return struct.unpack(fmt, self.take(size))

    def i8(self):
        return self.unpack(">b")[0]

    def i32(self):
        return self.unpack(">i")[0]

    def u32(self):
        return self.unpack(">I")[0]

    def i64(self):
        return self.unpack(">q")[0]

    def f64(self):
        return self.unpack(">d")[0]

    def point(self):
        return [self.f64(), self.f64()]

    def string(self):
        n = self.u32()
        if n == 0xFFFFFFFF:
            return None
        if n % 2:
            raise ValueError("odd string length %d" % n)
        return self.take(n).decode("utf-16-be")

    def datetime(self):
        jd = self.i64()
        ms = self.u32()
        time_spec = self.i8()
        result = {"jd": jd, "ms": ms, "timeSpec": time_spec}
        if time_spec == 2:
            result["offset"] = self.i32()
        elif time_spec == 3:
            raise ValueError("time-zone date times are not expected")
        return result

    def vector(self, element):
        n = self.u32()
        if n > len(self.data):
            raise ValueError("vector count %d beyond the data" % n)
        return [element() for _ in range(n)]

    def pairs(self, key, value):
        n = self.u32()
        if n > len(self.data):
            raise ValueError("map count %d beyond the data" % n)
        return [(key(), value()) for _ in range(n)]


def decode_measurement(r):
    """One record from the reader's position; returns a dict of the stored fields."""
    rec = {}
    rec["magic"] = r.u32()
    rec["version"] = r.u32()
    rec["marker"] = r.i32()
    if rec["marker"] == 0:
        return rec
    version = rec["version"]
    for name in ("type", "status", "index", "blockId", "sequence"):
        rec[name] = r.i32()
    rec["reservedPoints"] = r.vector(r.point)
    rec["activePeaks"] = r.vector(r.point)
    temps = r.pairs(r.i32, r.f64)
    rec["tempKeyOrder"] = [k for k, _ in temps]
    rec["tempValues"] = {str(k): v for k, v in temps}
    rec["timestamp"] = r.datetime()
    for name in ("lensRI", "salineRI", "lensCT", "psag"):
        rec[name] = r.f64()
    rec["ellipse"] = [r.f64() for _ in range(5)]
    for name in ("oor", "bce", "edgeFlat"):
        rec[name] = r.f64()
    if version >= 0x10004:
        rec["opdList"] = r.vector(r.f64)
    else:
        rec["opdMap"] = dict(r.pairs(r.string, r.f64))
    rec["comment"] = r.string()
    if version >= 0x10002:
        rec["oldDiameter"] = r.f64()
        rec["fitScore"] = r.f64()
    if version >= 0x10003:
        rec["vertexX"] = r.vector(r.f64)
        rec["vertexY"] = r.vector(r.f64)
    if version >= 0x10005:
        rec["lensDiameters"] = r.vector(r.f64)
    if version >= 0x10006:
        rec["layerThicknesses"] = r.vector(r.f64)
    if version >= 0x10007:
        count = r.i32()
        if count < 0 or count > len(r.data):
            raise ValueError("bad ellipse count %d" % count)
        rec["ellipses"] = [[r.f64() for _ in range(5)] for _ in range(count)]
    return rec


class Writer:
    def __init__(self):
        self.parts = []

    def pack(self, fmt, *values):
        self.parts.append(struct.pack(fmt, *values))

    def i8(self, v):
        self.pack(">b", v)

    def i32(self, v):
        self.pack(">i", v)

    def u32(self, v):
        self.pack(">I", v)

    def i64(self, v):
        self.pack(">q", v)

    def f64(self, v):
        self.pack(">d", v)

    def string(self, s):
        if s is None:
            self.u32(0xFFFFFFFF)
            return
        raw = s.encode("utf-16-be")
        self.u32(len(raw))
        self.parts.append(raw)

    def datetime(self, dt):
        self.i64(dt["jd"])
        self.u32(dt["ms"])
        self.i8(dt["timeSpec"])

    def doubles(self, values):
        self.u32(len(values))
        for v in values:
            self.f64(v)

    def points(self, values):
        self.u32(len(values))
        for x, y in values:
            self.f64(x)
            self.f64(y)

    def data(self):
        return b"".join(self.parts)


def legacy_fixture(version):
    """Values of a computed record as an older system version would have stored them."""
    rec = {
        "magic": MAGIC, "version": version, "marker": FULL_MARKER,
        "type": 6, "status": 1, "index": 3, "blockId": 2, "sequence": 0,
        "reservedPoints": [[0.25, -1.5]],
        "activePeaks": [[1.0, 1200.0], [1.5, 900.5], [2.7, 640.25]],
        "tempValues": {"1": 35.0, "2": 34.9, "8": 21.125},
        # 2019-03-04 05:06:07.089 local time
        "timestamp": {"jd": 2458547, "ms": ((5 * 60 + 6) * 60 + 7) * 1000 + 89, "timeSpec": 0},
        "lensRI": 1.4321, "salineRI": 1.3345, "lensCT": 0.0875, "psag": 3.456,
        "ellipse": [1.25, -0.5, 12.5, 6.0, 5.9],
        "oor": 0.2, "bce": 8.6, "edgeFlat": 0.05,
        "comment": "old lens \u00b5 comment",
        "oldDiameter": 11.5, "fitScore": 97.5,
        "vertexX": [1.0, 2.0, 3.5], "vertexY": [-1.0, -2.0, -3.5],
    }
    if version < 0x10004:
        if version == 0x10003:
            # Stored out of order on purpose: the reader accepts any order.
            rec["opdMap"] = {"OPD2": 1.2, "OPD1": 0.5}
        else:
            rec["opdMap"] = {"OPD%d" % n: 0.1 * n + 0.01 for n in (3, 10, 1, 12, 2, 9, 11, 4, 5, 6, 7, 8)}
    else:
        rec["opdList"] = [0.5, 1.2]
    if version < 0x10002:
        del rec["oldDiameter"], rec["fitScore"]
    if version < 0x10003:
        del rec["vertexX"], rec["vertexY"]
    if version >= 0x10005:
        raise ValueError("fixtures are for versions before 0x10005")
    return rec


def encode_measurement(rec):
    version = rec["version"]
    w = Writer()
    w.u32(rec["magic"])
    w.u32(version)
    w.i32(rec["marker"])
    if rec["marker"] == 0:
        return w.data()
    for name in ("type", "status", "index", "blockId", "sequence"):
        w.i32(rec[name])
    w.points(rec["reservedPoints"])
    w.points(rec["activePeaks"])
    temps = sorted(((int(k), v) for k, v in rec["tempValues"].items()), reverse=True)
    w.u32(len(temps))
    for k, v in temps:
        w.i32(k)
        w.f64(v)
    w.datetime(rec["timestamp"])
    for name in ("lensRI", "salineRI", "lensCT", "psag"):
        w.f64(rec[name])
    for v in rec["ellipse"]:
        w.f64(v)
    for name in ("oor", "bce", "edgeFlat"):
        w.f64(rec[name])
    if version >= 0x10004:
        w.doubles(rec["opdList"])
    else:
        w.u32(len(rec["opdMap"]))
        for k, v in rec["opdMap"].items():
            w.string(k)
            w.f64(v)
    w.string(rec["comment"])
    if version >= 0x10002:
        w.f64(rec["oldDiameter"])
        w.f64(rec["fitScore"])
    if version >= 0x10003:
        w.doubles(rec["vertexX"])
        w.doubles(rec["vertexY"])
    if version >= 0x10005:
        w.doubles(rec["lensDiameters"])
    if version >= 0x10006:
        w.doubles(rec["layerThicknesses"])
    if version >= 0x10007:
        w.i32(len(rec["ellipses"]))
        for e in rec["ellipses"]:
            for v in e:
                w.f64(v)
    return w.data()


def decode_scan(data):
    if len(data) != SCAN_SIZE:
        raise ValueError("scan record of %d bytes" % len(data))
    assert struct.calcsize(SCAN_FORMAT) == SCAN_SIZE
    v = struct.unpack(SCAN_FORMAT, data)
    rec = {
        "scan_index": v[0], "channel": v[1], "status": v[2], "inp_gain": v[3], "ref_gain": v[4],
        "scaling": v[5], "pressure": v[6], "temperature": v[7], "num_peaks": v[8], "padding": v[9],
        "peaks": list(v[10:26]), "amplitudes": list(v[26:42]), "num_samples": v[42],
        "samples": list(v[43:43 + 4098]),
    }
    # Offsets of the layout, computed independently of the format string.
    offsets = {"scaling": 16, "num_peaks": 32, "peaks": 40, "amplitudes": 168, "num_samples": 232, "samples": 236}
    assert struct.unpack_from("<d", data, offsets["scaling"])[0] == rec["scaling"]
    assert struct.unpack_from("<I", data, offsets["num_peaks"])[0] == rec["num_peaks"]
    assert struct.unpack_from("<d", data, offsets["peaks"])[0] == rec["peaks"][0]
    assert struct.unpack_from("<f", data, offsets["amplitudes"])[0] == rec["amplitudes"][0]
    assert struct.unpack_from("<I", data, offsets["num_samples"])[0] == rec["num_samples"]
    assert struct.unpack_from("<h", data, offsets["samples"])[0] == rec["samples"][0]
    return rec


def compare(expected, actual, where):
    problems = []
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return ["%s: expected an object, got %r" % (where, actual)]
        for key, value in expected.items():
            if key not in actual:
                problems.append("%s.%s: missing" % (where, key))
            else:
                problems += compare(value, actual[key], "%s.%s" % (where, key))
        for key in actual:
            if key not in expected and key != "tempKeyOrder":
                problems.append("%s.%s: not expected (%r)" % (where, key, actual[key]))
        return problems
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return ["%s: expected %r, got %r" % (where, expected, actual)]
        for i, (e, a) in enumerate(zip(expected, actual)):
            problems += compare(e, a, "%s[%d]" % (where, i))
        return problems
    if isinstance(expected, float) or isinstance(actual, float):
        if float(expected) != float(actual):
            problems.append("%s: expected %r, got %r" % (where, expected, actual))
        return problems
    if expected != actual:
        problems.append("%s: expected %r, got %r" % (where, expected, actual))
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    command = argv[1]
    if command == "decode-measurements" and len(argv) == 4:
        data = open(argv[2], "rb").read()
        expected = json.load(open(argv[3]))
        r = Reader(data)
        decoded = []
        try:
            while r.pos < len(data):
                decoded.append(decode_measurement(r))
        except (Truncated, ValueError, UnicodeDecodeError) as error:
            print("decode failed: %s" % error)
            return 1
        problems = compare(expected, decoded, "records")
        for p in problems:
            print(p)
        if not problems:
            # Qt writes map entries from the last key to the first.
            for i, rec in enumerate(decoded):
                order = rec.get("tempKeyOrder")
                if order is not None and order != sorted(order, reverse=True):
                    print("records[%d]: temperature channels written in order %r" % (i, order))
                    return 1
        return 1 if problems else 0
    if command == "decode-scan" and len(argv) == 4:
        data = open(argv[2], "rb").read()
        expected = json.load(open(argv[3]))
        try:
            decoded = decode_scan(data)
        except (ValueError, AssertionError) as error:
            print("decode failed: %r" % error)
            return 1
        problems = compare(expected, decoded, "scan")
        for p in problems:
            print(p)
        return 1 if problems else 0
    if command == "encode-legacy" and len(argv) == 5:
        version = int(argv[2], 0)
        rec = legacy_fixture(version)
        data = encode_measurement(rec)
        # The fixture must read back with this script's own reader before the C++ side sees it.
        back = decode_measurement(Reader(data))
        problems = compare({k: v for k, v in rec.items()}, back, "fixture")
        if problems:
            print("\n".join(problems))
            return 1
        with open(argv[3], "wb") as f:
            f.write(data)
        with open(argv[4], "w") as f:
            json.dump(rec, f)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
