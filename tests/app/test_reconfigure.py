"""Configuring the build again with nothing changed, as ./run.sh does on every start, changes nothing a compile
reads: the generated headers keep their content and their time (so nothing that includes them is compiled
again and no program is linked again) and every compile command stays as it was."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def configure(build):
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DRIZE4_BENCH=OFF"], check=True,
                   stdout=subprocess.DEVNULL, timeout=240)


def snapshot(build):
    files = {}
    generated = os.path.join(build, "src", "generated")
    for name in sorted(os.listdir(generated)):
        path = os.path.join(generated, name)
        with open(path, "rb") as data:
            files[name] = (os.stat(path).st_mtime_ns, data.read())
    with open(os.path.join(build, "compile_commands.json"), "rb") as data:
        files["compile_commands.json"] = data.read()
    return files


class Reconfigure(unittest.TestCase):
    def test_second_configure_changes_nothing(self):
        with tempfile.TemporaryDirectory() as build:
            configure(build)
            first = snapshot(build)
            self.assertIn("buildinfo.h", first)
            configure(build)
            self.assertEqual(snapshot(build), first)


if __name__ == "__main__":
    unittest.main()
