#!/usr/bin/python3
"""The lens-detection benchmark's frame mode as a user runs it: generated frames and a folder of other PNGs
in, the CSV of its contract out, read back and judged against the frames' truth by scripts/lens_accuracy.py."""
import csv
import os
import subprocess
import sys
import tempfile
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import lens_accuracy  # noqa: E402

BENCH = os.path.join(os.environ.get("RIZE4_BIN_DIR", ""), "bench", "bench_lensDetection")
HEADER = "file,outline,cx,cy,major,minor,angle_deg,score,ms"


def check(condition, text):
    if not condition:
        print("FAIL: " + text)
        sys.exit(1)


def grey_png(path, width, height, value):
    """A plain grey PNG written here, independent of the program under test."""
    raw = b"".join(b"\x00" + bytes([value]) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def run(args):
    p = subprocess.run([BENCH] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def benchmarks_built():
    """Whether this build makes the benchmarks (not with the sanitizers, nor with RIZE4_BENCH off)."""
    try:
        with open(os.path.join(os.environ.get("RIZE4_BIN_DIR", ""), "CMakeCache.txt")) as f:
            cache = f.read()
    except OSError:
        return True
    return "RIZE4_SANITIZE:BOOL=ON" not in cache and "RIZE4_BENCH:BOOL=OFF" not in cache


if not os.path.isfile(BENCH) and not benchmarks_built():
    print("SKIP: the benchmarks are not built in this configuration")
    sys.exit(0)
check(os.path.isfile(BENCH), "no benchmark program at " + BENCH)
with tempfile.TemporaryDirectory() as tmp:
    frames = os.path.join(tmp, "frames")
    rc, _, err = run(["--write-frames", frames, "--count", "2", "--seed", "31", "--diameter-mm", "12"])
    check(rc == 0, "writing frames: " + err)
    # Another picture among them: an empty field of view, then a file that only claims to be a PNG.
    grey_png(os.path.join(frames, "frame_500.png"), 640, 480, 180)
    with open(os.path.join(frames, "frame_600.png"), "wb") as f:
        f.write(b"not an image")

    rc, out, err = run(["--frames", frames, "--diameter-mm", "12,9", "--pixels-per-mm", "152.7"])
    check(rc == 0, "frame mode failed: " + err)
    lines = out.splitlines()
    check(lines[0] == HEADER, "header %r" % lines[0])
    rows = list(csv.DictReader(lines))
    check([(r["file"], r["outline"]) for r in rows] ==
          [(n, o) for n in ("frame_000.png", "frame_001.png", "frame_500.png") for o in ("0", "1")],
          "one line per frame and outline in name order: %r" % [(r["file"], r["outline"]) for r in rows])
    check("frame_600.png" in err, "the broken file is reported: %r" % err)
    for r in rows:
        check(float(r["ms"]) > 0, "time of %s" % r["file"])
        found = r["file"] != "frame_500.png" and r["outline"] == "0"
        fields = [r[k] for k in ("cx", "cy", "major", "minor", "angle_deg", "score")]
        check(all(fields) if found else not any(fields), "fields of %s outline %s: %r" % (r["file"], r["outline"], fields))
        if found:
            check(float(r["major"]) >= float(r["minor"]) and 0 <= float(r["angle_deg"]) < 180, "axes of %s" % r["file"])

    found_csv = os.path.join(tmp, "found.csv")
    with open(found_csv, "w") as f:
        f.write(out)
    a = lens_accuracy.accuracy(found_csv, os.path.join(frames, "truth.csv"), 0)
    check(a["frames"] == 2 and a["failed"] == 0 and a["unknown_files"] == ["frame_500.png"], "frames %r" % a)
    # Loose bounds: the benchmark reports the real figures; a broken detector or reader fails here.
    check(a["centre_rms_px"] < 0.1 and a["diameter_rms_px"] < 0.1 and a["oor_rms_px"] < 0.1, "accuracy %r" % a)

    # The reader's own sums on figures worked out by hand: errors (0.3, 0.4) -> 0.5; diameter +0.2; OOR 0.
    truth = os.path.join(tmp, "t.csv")
    with open(truth, "w") as f:
        f.write("file,cx,cy,major,minor,angle_deg,hard\r\na.png,10,20,101,99,0,0\r\nb.png,10,20,101,99,0,0\r\n")
    with open(found_csv, "w") as f:
        f.write(HEADER + "\na.png,0,10.3,20.4,101.2,99.2,0,90,5\nb.png,0,,,,,,,7\n")
    a = lens_accuracy.accuracy(found_csv, truth, 0)
    check(a["failed"] == 1 and abs(a["centre_rms_px"] - 0.5) < 1e-9 and abs(a["diameter_rms_px"] - 0.2) < 1e-9
          and abs(a["oor_rms_px"]) < 1e-9 and a["ms_mean"] == 6, "hand-made figures %r" % a)

    # No folder, no diameters: a usage message, not a crash.
    rc, _, err = run(["--frames", frames, "--pixels-per-mm", "152.7"])
    check(rc == 2 and "usage" in err, "usage: %d %r" % (rc, err))
print("PASS")
