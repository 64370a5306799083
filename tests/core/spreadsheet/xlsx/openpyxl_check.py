#!/usr/bin/env python3
"""Opens an export with openpyxl, a reader independent of Tarivo's, and checks that it holds one
worksheet whose every cell is a text cell with the expected text.

usage: openpyxl_check.py EXPORT.xlsx EXPECTED.hex

EXPECTED.hex holds each cell's text in row order, three cells a row, one line each, as the
hexadecimal digits of its UTF-8 bytes. openpyxl hands inline strings over as stored, so the
_xHHHH_ escapes of Office Open XML are decoded here, as a spreadsheet program decodes them.
"""
import re
import sys

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decode_escapes(text):
    units = ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), text)
    # Escaped surrogate halves pair up into one character.
    return units.encode("utf-16", "surrogatepass").decode("utf-16")


def main(export, expected_hex):
    with open(expected_hex, encoding="ascii") as lines:
        expected = [bytes.fromhex(line.strip()).decode("utf-8") for line in lines]
    workbook = openpyxl.load_workbook(export)
    if len(workbook.worksheets) != 1:
        return "expected one worksheet, found %d" % len(workbook.worksheets)
    sheet = workbook.worksheets[0]
    seen = []
    for row in sheet.iter_rows():
        if len(row) != 3:
            return "row %d has %d cells, not 3" % (row[0].row, len(row))
        for cell in row:
            if cell.data_type != "s" or not isinstance(cell.value, str):
                return "cell %s is not a text cell: %r (%s)" % (
                    cell.coordinate, cell.value, cell.data_type)
            seen.append(decode_escapes(cell.value))
    if len(seen) != len(expected):
        return "expected %d cells, found %d" % (len(expected), len(seen))
    for index, (got, want) in enumerate(zip(seen, expected)):
        if got != want:
            return "cell %d holds %r, expected %r" % (index, got[:60], want[:60])
    print("openpyxl read %d text cells as written" % len(seen))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
