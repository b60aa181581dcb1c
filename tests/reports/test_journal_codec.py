#!/usr/bin/python3
"""Checks the independent journal reader against a record written out by hand, so that the C++ tests
that compare with it compare with a reader that is itself right."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journal_codec  # noqa: E402


def check(condition, text):
    if not condition:
        print("FAIL: " + text)
        sys.exit(1)


# A comment record for the text "ok" with null name and operator: 101 bytes.
comment = bytes.fromhex(
    "67122112" "00000011" "01000000" "00000005"          # header
    "01000001"                                            # common version
    "00112233445566778899aabbccddeeff"                    # own identifier
    "0102030405060708090a0b0c0d0e0f10"                    # parent identifier
    "ffffffff"                                            # null name
    "00000004" "006f006b"                                 # comment "ok"
    "0000000000258c3c" "000003e8" "00"                    # 2026-... local date and time
    "ffffffff"                                            # null operator
    "00000000"                                            # flags
    "67121146" "00010007" "00000000"                      # measurement block of status 0
    "01000000")                                           # comment tail
check(len(comment) == 101, "fixture length %d" % len(comment))
records = journal_codec.decode_journal(comment)
check(len(records) == 1, "one record")
rec = records[0]
check(rec["type"] == 5 and rec["size"] == 101, "type and size %r" % rec)
check(rec["uuid"] == "{00112233-4455-6677-8899-aabbccddeeff}", "uuid %s" % rec["uuid"])
check(rec["parent"] == "{01020304-0506-0708-090a-0b0c0d0e0f10}", "parent %s" % rec["parent"])
check(rec["name"] is None and rec["operator"] is None and rec["comment"] == "ok", "strings %r" % rec)
check(rec["measurement"] == {"magic": 0x67121146, "version": 0x10007, "marker": 0}, "block")

# An older common version has no flags field; the reader must not take 4 bytes for it.
old = comment[:16] + bytes.fromhex("01000000") + comment[20:81] + comment[85:]
check(len(old) == 97, "old fixture length %d" % len(old))
rec = journal_codec.decode_journal(old)[0]
check(rec["flags"] == 0 and rec["size"] == 97 and rec["comment"] == "ok", "old common version %r" % rec)
check(rec["measurement"]["magic"] == 0x67121146, "block after the old common data")

# Every cut inside the record is reported as incomplete at offset 0.
for cut in range(1, 101):
    records = journal_codec.decode_journal(comment[:cut])
    check(records == [{"incomplete": 0}], "cut at %d gave %r" % (cut, records))
print("ok")
