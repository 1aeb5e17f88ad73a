#!/usr/bin/python3
# The peer of bench/office: the Calc output's UNO calls for the rows of a listing (our batch text
# output: a header row, blank rows, "/" folder headings, entries), made through LibreOffice's own
# Python bridge into a headless office started the way our batch run starts it.
# Usage: peer.py ROWS.txt TARGET.ods PROFILE_URL
import os, subprocess, sys, time, uno
from com.sun.star.beans import PropertyValue

rows_file, target, profile = sys.argv[1], sys.argv[2], sys.argv[3]
formats = ["@", "#", "#.00", "AS DATE", "AS TIME", "AS DATE", "AS TIME", "@"]
pipe = "tabulon-peer-%d" % os.getpid()
office = subprocess.Popen(
    ["/usr/lib/libreoffice/program/soffice.bin", "--headless", "--invisible", "--nologo", "--norestore",
     "--nolockcheck", "--nodefault", "-env:UserInstallation=" + profile,
     "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, SAL_ENABLE_FILE_LOCKING="1"))
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(600):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.1)
smgr = ctx.ServiceManager
desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
hidden = PropertyValue()
hidden.Name, hidden.Value = "Hidden", True
doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
sheet = doc.Sheets.getByIndex(0)
page = doc.StyleFamilies.getByName("PageStyles").getByName("Default")
for margin in ("TopMargin", "BottomMargin", "LeftMargin", "RightMargin"):
    setattr(page, margin, 500)
rows = open(rows_file, encoding="utf-8", newline="").read().split("\r\n")
if rows and rows[-1] == "":
    rows.pop()
widths = [0] * len(formats)
for line in rows:
    for k, field in enumerate(line.split("\t")[:len(formats)]):
        widths[k] = max(widths[k], len(field))
for p in range(len(formats)):
    sheet.Columns.getByIndex(p).Width = widths[p] * 190
controller = doc.getCurrentController()
controller.ZoomType = 3
controller.ZoomValue = 100
doc.lockControllers()
doc.addActionLock()


def relock(first):
    doc.removeActionLock()
    doc.unlockControllers()
    controller.setFirstVisibleRow(first)
    doc.lockControllers()
    doc.addActionLock()


for row, line in enumerate(rows):
    if row >= 200 and row % 200 == 0:
        controller.ZoomValue = 110
        controller.ZoomValue = 100
        relock(row - 10)
    sheet.Rows.getByIndex(row).VertJustify = 1
    fields = line.split("\t")
    if row == 0:
        for k in range(len(formats)):
            cell = sheet.getCellByPosition(k, row)
            cell.CharWeight = 150
            cell.CellBackColor = 15132390
            cell.String = fields[k].strip() if k < len(fields) else ""
        relock(0)
        continue
    if line.startswith("/"):
        cell = sheet.getCellByPosition(0, row)
        cell.CharWeight = 150
        cell.String = line
        continue
    for k, kind in enumerate(formats):
        value = fields[k].strip() if k < len(fields) else ""
        cell = sheet.getCellByPosition(k, row)
        if kind == "AS DATE":
            if value[:1].isdigit():
                d, m, y = value.split(".")
                cell.FormulaLocal = "%s-%s-%s" % (y, m, d)
        elif kind == "AS TIME":
            if value[:1].isdigit():
                cell.FormulaLocal = value
        elif kind.startswith("#"):
            try:
                cell.Value = float(value)
            except ValueError:
                cell.String = value
        else:
            cell.String = value
doc.removeActionLock()
doc.unlockControllers()
controller.ZoomType = 3
controller.ZoomValue = 110
controller.ZoomValue = 100
controller.setFirstVisibleRow(0)
doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), ())
doc.dispose()
try:
    desktop.terminate()
except Exception:
    pass
office.wait(30)
