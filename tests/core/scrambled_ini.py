#!/usr/bin/python3
"""Writes an INI file holding texts in the legacy scrambled form, encoded independently of the application.

Each text: Latin-1 bytes, Base64 without "=" padding, the two 4-bit halves of every byte exchanged, stored as a
byte-array value in the settings class's notation (@ByteArray(...) with unprintable bytes as \\x escapes).
Prints the plain texts, one per line, in key order (key0, key1, ...).
"""
import base64
import sys

TEXTS = ["abc", "ab", "a", "open sesame", "Gr\u00fc\u00dfe", "\u00ff\u00fe\u00e9", "x" * 41, "P@ss;w,rd=1"]
HEX = set(b"0123456789abcdefABCDEF")


def scramble(text):
    encoded = base64.b64encode(text.encode("latin-1")).rstrip(b"=")
    return bytes(((b & 0x0F) << 4) | (b >> 4) for b in encoded)


def ini_value(data):
    out = bytearray(b"@ByteArray(")
    escaped_last = False
    quote = False
    for b in data:
        if b in b";,=":
            quote = True
        if escaped_last and b in HEX:
            out += b"\\x%x" % b
            continue
        escaped_last = False
        if b in b'"\\':
            out += b"\\" + bytes([b])
        elif b <= 0x1F or b >= 0x7F:
            out += b"\\x%x" % b
            escaped_last = True
        else:
            out.append(b)
    out += b")"
    return b'"' + bytes(out) + b'"' if quote else bytes(out)


def main():
    lines = [b"[General]"]
    for i, text in enumerate(TEXTS):
        lines.append(b"key%d=" % i + ini_value(scramble(text)))
    with open(sys.argv[1], "wb") as f:
        f.write(b"\n".join(lines) + b"\n")
    sys.stdout.buffer.write("".join(t + "\n" for t in TEXTS).encode("utf-8"))


if __name__ == "__main__":
    main()
