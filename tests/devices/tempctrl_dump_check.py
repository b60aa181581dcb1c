"""Reads a temperature-controller register dump as an independent INI reader would.

Prints the number of keys in [InitializationSettings], the controller version (key "#00", which the
Qt settings class stores percent-encoded) and the set point register "10"; exits 1 on any defect."""
import configparser
import sys
import urllib.parse

parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as handle:
    parser.read_file(handle)
section = parser["InitializationSettings"]
values = {}
for key, value in section.items():
    name = urllib.parse.unquote(key)
    if name in values:
        sys.exit("duplicate key " + name)
    values[name] = int(value)
expected = {"#00"} | {"1" + c for c in "0123456789abcde"} | {"21", "f1", "d0", "d2", "d4"}
for base in "89abc":
    expected |= {base + str(n) for n in range(8)}
if set(values) != expected:
    sys.exit("keys differ: missing %s extra %s" % (sorted(expected - set(values)), sorted(set(values) - expected)))
print(len(values), values["#00"], values["10"])
