"""Independent check of a stage-to-camera transform: solves the affine map through the reference points with
numpy and compares it with the program's matrix and with the program's mappings of probe points.

Input (JSON file, argv[1]):
  points: [[camera_x, camera_y, stage_x, stage_y], ...] (three entries)
  forward: [m11, m12, m21, m22, dx, dy] (stage mm -> camera)
  probes: [[stage_x, stage_y, camera_x, camera_y, back_x, back_y], ...] (forward and inverse mapping results)
Exit code 0 when everything agrees within 1e-9 (relative to the coordinates' size).
"""
import json
import sys

import numpy as np


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    pts = np.array(data["points"], dtype=float)
    stage = np.hstack([pts[:, 2:4], np.ones((3, 1))])
    camera = pts[:, 0:2]
    # camera = [sx sy 1] @ M, M is 3x2: rows (m11 m12), (m21 m22), (dx dy)
    m = np.linalg.solve(stage, camera)
    m11, m12, m21, m22, dx, dy = data["forward"]
    prog = np.array([[m11, m12], [m21, m22], [dx, dy]])
    tol = 1e-9 * max(1.0, np.abs(camera).max())
    ok = True
    if not np.allclose(m, prog, atol=tol, rtol=0):
        print("matrix differs:\nnumpy\n", m, "\nprogram\n", prog)
        ok = False
    a = m[0:2, :]
    t = m[2, :]
    for sx, sy, cx, cy, bx, by in data["probes"]:
        want = np.array([sx, sy]) @ a + t
        if not np.allclose(want, [cx, cy], atol=tol, rtol=0):
            print("forward of", (sx, sy), "numpy", want, "program", (cx, cy))
            ok = False
        back = np.linalg.solve(a.T, np.array([cx, cy]) - t)
        if not np.allclose(back, [bx, by], atol=tol, rtol=0):
            print("inverse of", (cx, cy), "numpy", back, "program", (bx, by))
            ok = False
    print("ok" if ok else "MISMATCH")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
