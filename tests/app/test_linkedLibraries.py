"""The operator program links only the OpenCV modules its code calls (and what those need themselves), never
OpenCV's image-file module with the image-format and GIS libraries it brings, as the dynamic loader resolves
the program's libraries at start (ldd)."""
import os
import re
import subprocess
import unittest

APP = os.environ.get("RIZE4_APP_PROGRAM", "")
# The modules called, and those calib3d needs itself.
OPENCV_MODULES = {"core", "imgproc", "calib3d", "features2d", "flann"}


def opencv_modules(names):
    return {m.group(1) for m in (re.match(r"libopencv_(\w+)\.so", os.path.basename(n)) for n in names) if m}


class LinkedLibraries(unittest.TestCase):
    def test_resolved_libraries(self):
        out = subprocess.run(["ldd", APP], capture_output=True, text=True, check=True).stdout
        names = [line.split()[0] for line in out.splitlines() if line.strip()]
        self.assertEqual(opencv_modules(names), OPENCV_MODULES)
        self.assertEqual([n for n in names if re.match(r"lib(gdal|gdcm|OpenEXR|Iex|tiff|webp|jxl|hdf5)", n)], [])


if __name__ == "__main__":
    unittest.main()
