#!/usr/bin/python3
"""Reads a workbook with openpyxl (and its workbook part with zipfile) and prints what the report tests
check, as JSON: per sheet its cells (value, data type, number format, bold), column widths and
protection; the workbook's structure protection and read-only recommendation; the sheetProtection
element of every sheet part as written in its XML ("sheetProtections", by part name).

Usage: workbook_dump.py [--data-only] WORKBOOK   (exit code 0 on success, 1 when the file does not open)
With --data-only a formula cell gives the value stored with it (what readers that do not calculate show).
"""
import datetime
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def value_of(cell):
    v = cell.value
    if isinstance(v, datetime.datetime):
        return v.isoformat()
    if isinstance(v, (datetime.date, datetime.time)):
        return v.isoformat()
    return v


def main(argv):
    data_only = len(argv) == 3 and argv[1] == "--data-only"
    if len(argv) != 2 + data_only:
        print(__doc__)
        return 2
    path = argv[-1]
    try:
        wb = openpyxl.load_workbook(path, data_only=data_only)
        with zipfile.ZipFile(path) as z:
            part = ET.fromstring(z.read("xl/workbook.xml"))
            sheet_protections = {}
            for name in z.namelist():
                if name.startswith("xl/worksheets/sheet") and name.endswith(".xml"):
                    element = ET.fromstring(z.read(name)).find(NS + "sheetProtection")
                    sheet_protections[name] = dict(element.attrib) if element is not None else None
    except Exception as error:  # any failure to open is the finding
        print("cannot open: %r" % error)
        return 1
    result = {"sheets": [], "active": wb.active.title}
    protection = part.find(NS + "workbookProtection")
    result["workbookProtection"] = dict(protection.attrib) if protection is not None else None
    sharing = part.find(NS + "fileSharing")
    result["fileSharing"] = dict(sharing.attrib) if sharing is not None else None
    children = [child.tag.replace(NS, "") for child in part]
    result["partOrder"] = children
    result["sheetProtections"] = sheet_protections
    for ws in wb.worksheets:
        sheet = {"name": ws.title, "protected": bool(ws.protection.sheet),
                 "hasPassword": bool(ws.protection.password), "maxRow": ws.max_row, "maxColumn": ws.max_column,
                 "cells": {}, "widths": {}, "columnFormats": {}}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                sheet["cells"][cell.coordinate] = {"v": value_of(cell), "t": cell.data_type,
                                                   "f": cell.number_format, "b": bool(cell.font and cell.font.b)}
        for dim in ws.column_dimensions.values():
            if dim.min is None:
                continue
            for col in range(dim.min, dim.max + 1):
                letter = get_column_letter(col)
                sheet["widths"][letter] = dim.width
                sheet["columnFormats"][letter] = dim.number_format
        result["sheets"].append(sheet)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
