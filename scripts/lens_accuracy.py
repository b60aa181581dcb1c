#!/usr/bin/python3
"""Accuracy of the lens detector against the truth of generated frames.

    bench_lensDetection --frames DIR --diameter-mm D --pixels-per-mm P > found.csv
    lens_accuracy.py found.csv DIR/truth.csv [--outline N]

found.csv is the benchmark's output (file,outline,cx,cy,major,minor,angle_deg,score,ms), truth.csv the one
written with the frames (file,cx,cy,major,minor,angle_deg,hard). Prints the RMS errors in pixels of the centre,
the mean diameter and the out-of-roundness (major - minor), the failed detections and the time per frame.
"""
import argparse
import csv
import math
import sys


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def number(row, key, path):
    try:
        value = float(row[key])
    except (KeyError, TypeError, ValueError):
        raise ValueError("%s: %s of %s is not a number" % (path, key, row.get("file")))
    if not math.isfinite(value):
        raise ValueError("%s: %s of %s is not finite" % (path, key, row.get("file")))
    return value


def accuracy(found_path, truth_path, outline=0):
    truth = {}
    for row in read_rows(truth_path):
        truth[row["file"]] = row
    frames = failed = 0
    sum_c = sum_d = sum_o = 0.0
    times = []
    unknown = []
    for row in read_rows(found_path):
        if row.get("outline") != str(outline):
            continue
        t = truth.get(row["file"])
        if t is None:
            unknown.append(row["file"])
            continue
        frames += 1
        if row.get("ms"):
            times.append(number(row, "ms", found_path))
        if not row.get("cx"):
            failed += 1
            continue
        cx, cy = number(row, "cx", found_path), number(row, "cy", found_path)
        major, minor = number(row, "major", found_path), number(row, "minor", found_path)
        tx, ty = number(t, "cx", truth_path), number(t, "cy", truth_path)
        tmaj, tmin = number(t, "major", truth_path), number(t, "minor", truth_path)
        sum_c += (cx - tx) ** 2 + (cy - ty) ** 2
        sum_d += ((major + minor) / 2 - (tmaj + tmin) / 2) ** 2
        sum_o += ((major - minor) - (tmaj - tmin)) ** 2
    found = frames - failed
    rms = (lambda s: math.sqrt(s / found)) if found else (lambda s: float("nan"))
    times.sort()
    return {
        "frames": frames,
        "failed": failed,
        "centre_rms_px": rms(sum_c),
        "diameter_rms_px": rms(sum_d),
        "oor_rms_px": rms(sum_o),
        "ms_mean": sum(times) / len(times) if times else float("nan"),
        "ms_median": times[len(times) // 2] if times else float("nan"),
        "unknown_files": unknown,
    }


def main(argv):
    parser = argparse.ArgumentParser(description="Accuracy of the lens detector against generated frames.")
    parser.add_argument("found", help="the benchmark's CSV")
    parser.add_argument("truth", help="truth.csv of the frames")
    parser.add_argument("--outline", type=int, default=0, help="diameter index (default 0)")
    args = parser.parse_args(argv[1:])
    try:
        a = accuracy(args.found, args.truth, args.outline)
    except (OSError, ValueError, KeyError) as e:
        print("lens_accuracy: %s" % e, file=sys.stderr)
        return 1
    for key in ("frames", "failed"):
        print("%-16s %d" % (key, a[key]))
    for key in ("centre_rms_px", "diameter_rms_px", "oor_rms_px", "ms_mean", "ms_median"):
        print("%-16s %.4f" % (key, a[key]))
    if a["unknown_files"]:
        print("no truth for: %s" % " ".join(a["unknown_files"]), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
