/*
 * Runs a Python script with openpyxl on a written workbook and turns what it prints into a
 * Workbook the tests can query. The script prints one JSON array per line, tagged by its first
 * element: freeze, maxrow, width, height, cell or image. ReadWorkbook parses each line and files
 * it into the matching map or list. Picture positions come from the drawing XML inside the zip
 * rather than from openpyxl. An absent coordinate reads as an all-default Cell, so tests can
 * compare fields without checking first.
 */
#pragma once
// Workbooks read back by openpyxl (cells with their type, format, link and font; the frozen pane,
// widths and heights) and by their drawing part (where the pictures are anchored).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <utility>
#include <vector>

#include "test_support.h"

namespace xlsxtest {

struct Cell {
  QString type;    // "str", "int", "float", "datetime", "time"
  QString value;   // str() of the value; dates and times in ISO form
  QString format;  // the number format
  QString link;
  bool bold = false;
  // Colours are hex strings as openpyxl gives them, with alpha first (such as "FF0000FF"), and are
  // empty when the colour is not a plain rgb string; fill is also empty when the cell has no fill
  // type.
  QString colour, fill, vertical, horizontal;
  bool wrap = false;
};

struct Workbook {
  // False when the script exited non-zero; error then holds its standard error and every other
  // field keeps its default.
  bool read = false;
  QString error;
  // The top-left unfrozen cell, such as "A2" for one frozen row; empty when nothing is frozen.
  QString freeze;
  QMap<QString, double> widths;   // by column letter
  QMap<int, double> heights;      // by row number from 1
  QMap<QString, Cell> cells;      // by coordinate ("A1")
  // Read from each drawing's from-anchor, so a picture anchored at B2 reads (1, 1).
  std::vector<std::pair<int, int>> images;  // (row, column), counted from 0
  // openpyxl's max_row, counted from 1.
  int maxRow = 0;
  const Cell& operator[](const QString& coordinate) const {
    // One shared empty Cell outlives every call, so the returned reference stays valid; a missing
    // cell has an empty type and value and bold false.
    static const Cell none;
    auto it = cells.constFind(coordinate);
    return it == cells.constEnd() ? none : *it;
  }
  bool has(const QString& coordinate) const { return cells.contains(coordinate); }
};

// Debian's own Python, which has openpyxl (another python3 on PATH may lack it).
inline QString Python() {
  return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

inline Workbook ReadWorkbook(const QString& file) {
  // A column dimension may cover a range from min to max, so every column in it gets its own width
  // line. Only cells holding a value are printed, so an empty text never shows up as a cell.
  static const char* script = R"(
import json, re, sys, zipfile, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print(json.dumps(["freeze", ws.freeze_panes or ""]))
print(json.dumps(["maxrow", ws.max_row]))
for k, d in ws.column_dimensions.items():
    for i in range(d.min or 1, (d.max or d.min or 1) + 1):
        print(json.dumps(["width", openpyxl.utils.get_column_letter(i), d.width]))
for r, d in ws.row_dimensions.items():
    if d.height is not None: print(json.dumps(["height", r, d.height]))
def rgb(c):
    return c.rgb if c is not None and isinstance(c.rgb, str) else ""
for c in list(ws._cells.values()):
        if c.value is None: continue
        v = c.value
        t = type(v).__name__
        s = v.isoformat() if isinstance(v, (datetime.datetime, datetime.time)) else str(v)
        # Characters the file format escapes as _xHHHH_, undone as a spreadsheet program does.
        if t == "str": s = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), s)
        link = c.hyperlink.target if c.hyperlink else ""
        print(json.dumps(["cell", c.coordinate, t, s, c.number_format, link or "", bool(c.font.b), rgb(c.font.color),
                          rgb(c.fill.fgColor) if c.fill.fill_type else "", bool(c.alignment.wrap_text),
                          c.alignment.vertical or "", c.alignment.horizontal or ""]))
z = zipfile.ZipFile(sys.argv[1])
for name in z.namelist():
    if name.startswith("xl/drawings/drawing") and name.endswith(".xml"):
        xml = z.read(name).decode()
        for col, row in re.findall(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>", xml):
            print(json.dumps(["image", int(row), int(col)]))
)";
  Workbook book;
  QProcess p;
  // With -c the script comes first, so sys.argv[1] inside it is the workbook path.
  p.start(Python(), {QStringLiteral("-c"), QString::fromLatin1(script), file});
  p.waitForFinished(60000);
  // A failing Python run, such as openpyxl missing or the file unreadable, stops here with read
  // left false.
  if (p.exitCode() != 0) {
    book.error = QString::fromUtf8(p.readAllStandardError());
    return book;
  }
  book.read = true;
  // The piece after the final newline is empty; it and any line that is not a JSON array parse to
  // an empty array and are skipped.
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const QJsonArray a = QJsonDocument::fromJson(line).array();
    if (a.isEmpty()) continue;
    const QString kind = a[0].toString();
    if (kind == "freeze") book.freeze = a[1].toString();
    else if (kind == "maxrow") book.maxRow = a[1].toInt();
    else if (kind == "width") book.widths[a[1].toString()] = a[2].toDouble();
    else if (kind == "height") book.heights[a[1].toInt()] = a[2].toDouble();
    else if (kind == "image") book.images.emplace_back(a[1].toInt(), a[2].toInt());
    else if (kind == "cell") {
      // Indices follow the script's cell array: 1 is the coordinate, 2 the type, 3 the value, 4
      // the format, 5 the link, 6 bold, 7 font colour, 8 fill, 9 wrap, 10 vertical and 11
      // horizontal alignment.
      Cell c;
      c.type = a[2].toString();
      c.value = a[3].toString();
      c.format = a[4].toString();
      c.link = a[5].toString();
      c.bold = a[6].toBool();
      c.colour = a[7].toString();
      c.fill = a[8].toString();
      c.wrap = a[9].toBool();
      c.vertical = a[10].toString();
      c.horizontal = a[11].toString();
      // A repeated coordinate replaces the earlier entry.
      book.cells[a[1].toString()] = c;
    }
  }
  return book;
}

}  // namespace xlsxtest
