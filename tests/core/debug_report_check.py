"""Reads a debug report archive with Python's zipfile and checks it against a JSON description.

usage: debug_report_check.py ARCHIVE EXPECT.json
EXPECT: {"names": [...in order...],
         "equal": {"member": "base64 of its exact bytes"},
         "absent": {"member": ["text that must not occur", ...]},
         "present": {"member": ["text that must occur", ...]},
         "png": {"member": [width, height]}}
"""
import base64
import json
import struct
import sys
import zipfile


def main():
    archive, expect_path = sys.argv[1], sys.argv[2]
    with open(expect_path, encoding="utf-8") as f:
        expect = json.load(f)
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit("corrupt member: %s" % bad)
        names = z.namelist()
        if names != expect["names"]:
            sys.exit("members %r, expected %r" % (names, expect["names"]))
        for name, b64 in expect.get("equal", {}).items():
            data = z.read(name)
            if data != base64.b64decode(b64):
                sys.exit("%s differs: %r" % (name, data[:200]))
        for name, texts in expect.get("absent", {}).items():
            data = z.read(name)
            for text in texts:
                if text.encode("utf-8") in data:
                    sys.exit("%s still holds %r" % (name, text))
        for name, texts in expect.get("present", {}).items():
            data = z.read(name)
            for text in texts:
                if text.encode("utf-8") not in data:
                    sys.exit("%s lacks %r" % (name, text))
        for name, (width, height) in expect.get("png", {}).items():
            data = z.read(name)
            if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
                sys.exit("%s is not a PNG image" % name)
            w, h = struct.unpack(">II", data[16:24])
            if (w, h) != (width, height):
                sys.exit("%s is %dx%d, expected %dx%d" % (name, w, h, width, height))
    print("ok")


if __name__ == "__main__":
    main()
