#!/usr/bin/python3
"""Reads CSV files with Python's csv module (the independent reader of the data logger's files) and prints
their rows as JSON: {"path": [[cell, ...], ...], "path#crlf": whether any line ends with CR LF}."""
import csv
import json
import sys

result = {}
for path in sys.argv[1:]:
    with open(path, newline="", encoding="utf-8") as f:
        data = f.read()
    with open(path, newline="", encoding="utf-8") as f:
        result[path] = [row for row in csv.reader(f, strict=True)]
    result[path + "#crlf"] = "\r\n" in data
json.dump(result, sys.stdout)
