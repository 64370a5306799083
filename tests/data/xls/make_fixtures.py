#!/usr/bin/python3
"""Makes the .xls fixtures and their .xlsx twins in this folder.

usage: make_fixtures.py   (needs python3-openpyxl and LibreOffice: libreoffice-calc-nogui)

Each source workbook is written with openpyxl, then LibreOffice, a real spreadsheet program,
saves it both as .xlsx and as .xls (Excel 97-2003, BIFF8), so that the twins hold the same cells,
formula results included. (LibreOffice no longer saves Excel 95, BIFF5, files; the reader's tests
build those.) The damaged and refused files are made from the saved ones by changing bytes, as
named.
"""
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = ["HSN Code", "Description of Goods", "GST Rate (%)"]


def plain_list(wb):
    ws = wb.active
    ws.title = "Codes"
    ws.append(HEADER)
    ws.append(["0401", "Milk and cream", 5])
    ws.append([8471, "Automatic data processing machines", 18])
    ws.append(["8471.30", "Portable computers", 0.18])
    ws.append(["N/A", "Row without a code", 12])
    ws.append(["09", "Five and seven digits are no code", 28])
    ws.append([84713010, "Laptops", 18.5])


def hidden_first_sheet(wb):
    hidden = wb.active
    hidden.title = "Old rates"
    hidden.append(HEADER)
    hidden.append(["9999", "A row of the hidden sheet", 99])
    hidden.sheet_state = "hidden"
    ws = wb.create_sheet("Codes")
    ws.append(HEADER)
    ws.append(["0402", "Milk powder", 5])
    ws.append(["1001", "Wheat", 0])


def hindi_text(wb):
    ws = wb.active
    ws.title = "सूची"
    ws.append(["एचएसएन code", "विवरण description", "दर rate"])
    ws.append(["0401", "दूध और मलाई", "5%"])
    ws.append(["1006", "चावल (Rice)", "5%"])
    ws.append(["0902", "चाय 🍵", "5%"])


def empty_rate_column(wb):
    ws = wb.active
    ws.append(HEADER)
    ws.append(["0401", "Milk", None])
    ws.append(["8471", "Computers", None])


def formula_cached_value(wb):
    ws = wb.active
    ws.append(HEADER)
    ws.append(["=TEXT(401,\"0000\")", "=\"Milk\"&\" and cream\"", "=2+3"])
    ws.append(["=8400+71", "=UPPER(\"computers\")", "=0.09*2"])
    ws.append(["=\"1006\"", "=IF(1>2,\"no\",\"Rice\")", "=1/0"])


def cell_kinds(wb):
    ws = wb.active
    ws.append(["Code", "Item", "Rate", "Kind"])
    ws.append(["0401", datetime.date(2024, 4, 1), datetime.datetime(2024, 4, 1, 12, 30, 15),
               "date and date-time"])
    ws.append(["0402", datetime.time(9, 30), datetime.time(23, 59, 59), "times of day"])
    ws.append(["0403", True, False, "truth values"])
    ws.append(["0404", "=NA()", "=1/0", "errors"])
    ws.append(["0405", None, None, "empty cells"])
    ws.append(["0406", 0.1, -2.5, "fractional numbers"])
    ws.append(["0407", 1234567890123, -7, "whole numbers"])
    for row in ws.iter_rows(min_row=2, max_row=3, min_col=2, max_col=3):
        for cell in row:
            cell.number_format = "hh:mm:ss" if isinstance(cell.value, datetime.time) else \
                "yyyy-mm-dd hh:mm:ss"
    ws["B2"].number_format = "dd/mm/yyyy"


def dates_1904(wb):
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.append(["Code", "Item", "Rate"])
    ws.append(["0401", datetime.date(2024, 4, 1), datetime.datetime(1904, 1, 2, 6, 0, 0)])
    ws.append(["0402", datetime.date(1999, 12, 31), datetime.time(18, 0)])
    ws["B2"].number_format = "yyyy-mm-dd"
    ws["B3"].number_format = "yyyy-mm-dd"


SOURCES = {
    "plain_list": plain_list,
    "hidden_first_sheet": hidden_first_sheet,
    "hindi_text": hindi_text,
    "empty_rate_column": empty_rate_column,
    "formula_cached_value": formula_cached_value,
    "cell_kinds": cell_kinds,
    "dates_1904": dates_1904,
}


def convert(source, filter_name, extension, out_dir, home):
    target = "%s:%s" % (extension, filter_name)
    subprocess.run(["soffice", "--headless", "--convert-to", target, "--outdir", out_dir, source],
                   check=True, env=dict(os.environ, HOME=home), capture_output=True)


def patch(data, at, new):
    return data[:at] + new + data[at + len(new):]


def find_record(data, record_type, check=lambda body: True):
    """The offset of the first BIFF record of this type whose body passes `check`."""
    at = data.find(struct.pack("<H", record_type))
    while at >= 0:
        size = struct.unpack_from("<H", data, at + 2)[0]
        if check(data[at + 4:at + 4 + size]):
            return at
        at = data.find(struct.pack("<H", record_type), at + 1)
    raise SystemExit("record %04X not found" % record_type)


def derived_files():
    with open(os.path.join(HERE, "plain_list.xls"), "rb") as f:
        plain = f.read()
    # A FILEPASS record where the WRITEACCESS record was (same size): Excel's mark of a workbook
    # encrypted with a password, which every reader must stop at.
    write_access = find_record(plain, 0x005C, lambda body: len(body) == 112)
    encrypted = patch(plain, write_access, struct.pack("<H", 0x002F))
    # Every sheet a chart: the workbook then holds no worksheet.
    no_worksheet = plain
    at = find_record(plain, 0x0085, lambda body: body[5] == 0)
    no_worksheet = patch(no_worksheet, at + 4 + 5, b"\x02")
    # The directory entry "Workbook" renamed: a compound file with no workbook in it.
    name = "Workbook".encode("utf-16-le")
    entry = plain.find(name)
    no_workbook = patch(plain, entry, "Document".encode("utf-16-le"))
    files = {
        "password_protected.xls": encrypted,
        "no_worksheet.xls": no_worksheet,
        "no_workbook_stream.xls": no_workbook,
        "truncated.xls": plain[:len(plain) // 2],
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        for name, build in SOURCES.items():
            wb = openpyxl.Workbook()
            build(wb)
            source = os.path.join(scratch, name + ".source.xlsx")
            wb.save(source)
            saved = os.path.join(scratch, "saved")
            convert(source, "Calc MS Excel 2007 XML", "xlsx", saved, home)
            convert(source, "MS Excel 97", "xls", saved, home)
            for extension in ("xlsx", "xls"):
                shutil.copy(os.path.join(saved, name + ".source." + extension),
                            os.path.join(HERE, name + "." + extension))
    derived_files()


if __name__ == "__main__":
    sys.exit(main())
