"""rize4-sim's tray of lenses from the command line, through its control channel as a test program sees it:
the lens in place and its truth, the swap with an empty holder in between, and a tray file that is refused."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SIM = os.environ.get("RIZE4_SIM_PROGRAM", "")


class SimLensTray(unittest.TestCase):
    def start(self, folder, tray):
        path = os.path.join(folder, "tray.json")
        with open(path, "w", encoding="utf-8") as out:
            out.write(tray)
        return subprocess.Popen([SIM, "--ini-dir", folder, "--devices", "gauge,camera", "--lenses", path],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_truth_and_swap(self):
        with tempfile.TemporaryDirectory() as folder:
            sim = self.start(folder, json.dumps([
                {"ct": 0.15, "psag": 3.2, "diameter": 12.1, "oor": 0.03, "x": 12.1},
                {"ct": 0.11, "groupIndex": 1.5}]))
            try:
                ready = os.path.join(folder, "sim.json")
                deadline = time.monotonic() + 30
                while not os.path.exists(ready) and time.monotonic() < deadline and sim.poll() is None:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(ready), "the simulator did not start")
                with open(ready, encoding="utf-8") as source:
                    port = json.load(source)["control"]
                with socket.create_connection(("127.0.0.1", port), timeout=10) as link:
                    lines = link.makefile("rw", encoding="utf-8", newline="\n")

                    def ask(request):
                        lines.write(json.dumps(request) + "\n")
                        lines.flush()
                        return json.loads(lines.readline())

                    truth = ask({"cmd": "truth"})["truth"]
                    self.assertEqual(truth["index"], 0)
                    self.assertAlmostEqual(truth["ct_mm"], 0.15, places=12)
                    self.assertAlmostEqual(truth["asag_mm"], 3.35, places=12)
                    self.assertEqual(truth["diameters_mm"], [12.1])
                    self.assertEqual(truth["oor_mm"], 0.03)
                    self.assertEqual(truth["centre_mm"], [12.1, 12.0])
                    h = 12.1 / 2 - 0.1
                    self.assertAlmostEqual(truth["bce_mm"], (3.2 ** 2 + h ** 2) / (2 * 3.2), places=12)

                    self.assertTrue(ask({"cmd": "nextLens", "gapMs": 200})["ok"])
                    self.assertFalse(ask({"cmd": "truth"})["truth"]["present"])
                    deadline = time.monotonic() + 10
                    while not ask({"cmd": "truth"})["truth"]["present"] and time.monotonic() < deadline:
                        time.sleep(0.05)
                    truth = ask({"cmd": "truth"})["truth"]
                    self.assertTrue(truth["present"])
                    self.assertEqual(truth["index"], 1)
                    # The lens type keeps the first lens's index: the thickness the application will compute.
                    self.assertAlmostEqual(truth["ct_mm"], 0.11 * 1.5 / 1.4, places=12)
                    answer = ask({"cmd": "nextLens"})
                    self.assertFalse(answer["ok"])
                    self.assertIn("no lens left", answer["error"])
            finally:
                sim.terminate()
                sim.wait(timeout=30)

    def test_bad_tray_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            sim = self.start(folder, '[{"ct": 0.1}, {"ct": 7}]')
            output, _ = sim.communicate(timeout=30)
            self.assertNotEqual(sim.returncode, 0)
            self.assertIn('lens 1: "ct" must lie in', output)
            self.assertFalse(os.path.exists(os.path.join(folder, "sim.json")))


if __name__ == "__main__":
    if not SIM:
        sys.exit("RIZE4_SIM_PROGRAM is not set")
    unittest.main()
