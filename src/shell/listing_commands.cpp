#include "shell/listing_commands.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include <QUrl>
#include <new>

#include "base/state.h"
#include "base/text_table.h"
#include "common/addresses.h"
#include "common/paths.h"
#include "engine/file_columns.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "platform/desktop_open.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "shell/shell_integration.h"
#include "ui/open_with_desktop.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/state.h"

namespace {


int RowCount() { return ListingOnShow() ? CountGadgetItems(ListingGadget) : 0; }
QString RowText(int row) { return GetGadgetItemText(ListingGadget, row); }

// The rows shown are those of the listing on show: its columns and options tell what they hold,
// whatever the option pages say by now. Called only while it is there (RowCount above 0).
const Listing& Shown() { return *ListingOnShow(); }

// ---- The path of the marked row ----

QString Field(const QStringList& fields, const char* id) {
  const ActiveColumn* column = Shown().Column(QString::fromLatin1(id));
  return column ? fields.value(column->position - 1) : QString();
}
bool HasColumn(const char* id) { return Shown().Column(QString::fromLatin1(id)) != nullptr; }

// An absolute folder heading: the row is one path.
bool IsHeading(const QString& row) { return !row.contains(u'\t') && row.startsWith(u'/'); }
bool IsTrimmedHeading(const QString& row) { return row.trimmed().startsWith(u'/'); }
QString FirstField(const QString& row) { return row.trimmed().section(u'\t', 0, 0); }
// A heading relative to the listed folder: "./" for the folder itself, "./Sub/Folder" below it.
bool IsRelativeHeading(const QString& row) { return row.startsWith(QStringLiteral("./")) || row == u"."; }
QString RelativeHeadingPath(const QString& row) { return Shown().folder + row.mid(2); }

// The nearest folder heading above the marked row; empty without headings or without one above.
QString HeadingAbove() {
  if (Shown().options.noFolderTitles) return QString();
  for (int i = std::min(MarkedRow, RowCount()) - 1; i >= 0; --i) {
    // A heading is the folder's path as it is (a folder "b " ends in its blank).
    if (IsHeading(RowText(i))) return RowText(i);
    const QString row = RowText(i).trimmed();
    if (row.startsWith(u'/')) return row;
    if (IsRelativeHeading(row)) return RelativeHeadingPath(row);
  }
  return QString();
}

QString WithName(QString folder, const QStringList& fields) {
  if (!folder.endsWith(u'/')) folder += u'/';
  if (HasColumn("BASE Name") && !Shown().options.columns.namesWithoutExtension) folder += Field(fields, "BASE Name");
  return folder;
}

bool Exists(const QString& path) {
  struct stat st {};
  const std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

// The row's own path from the list table: its `pfad_datei`, the path as the file system spells
// it, for names the listing can only show with U+FFFD in them.
QString StoredRowPath(int row) {
  if (row < 0 || !OpenListDatabase(ListingOnShow().get())) return QString();
  QString path;
  {
    ListRowReader reader(ListRowReader::Path);
    ExportRow current;
    for (int i = 0; i <= row && reader.Next(current); ++i)
      if (i == row) path = current.path;
  }
  CloseExportDatabase();
  return path;
}

void NotFound() { MessageRequester(T(Text::TXT00013), T(Text::TXT00153), ReqOk | ReqIconInfo); }

void OpenAddress(const QString& address) {
  const QString text = address.trimmed();
  if (!IsPlainAddress(text)) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00490) + QStringLiteral("\r\n") + text, ReqOk | ReqIconWarning);
    return;
  }
  ShellOpenAddress(QUrl(text, QUrl::TolerantMode));
}

// Opens or shows the properties of the marked row's entry, after the checks the commands share.
void ActOnMarkedRow(RowPathUse use) {
  if (RowCount() == 0 || MarkedRow < 0 || MarkedRow >= RowCount()) return;
  bool isAddress = false;
  QString path = MarkedRowPath(use, &isAddress);
  if (isAddress) {
    OpenAddress(path);
    return;
  }
  // A name that is not UTF-8 shows as U+FFFD and names nothing; the row's stored path does.
  if (path.contains(QChar(0xFFFD))) {
    const QString stored = StoredRowPath(MarkedRow);
    if (!stored.isEmpty()) path = use == RowPathUse::OpenFolder && !stored.endsWith(u'/') ? ParentFolder(stored) : stored;
  }
  if (path.isEmpty() || !Exists(path)) {
    NotFound();
    return;
  }
  if (use == RowPathUse::Properties) {
    ShowFileProperties(MainWindow, path, QString());
    return;
  }
  ShellOpenAddress(FileAddressOf(path));
}

// ---- Marking ----

void MarkRow(int row, int cellX) {
  MarkedRow = row;
  MarkedRowText = RowText(row);
  if (cellX >= 0) MarkedCellX = cellX;
  RedrawGadget(ListingGadget);
  // The drawing records the marked cell's text; the commands read it right after.
  RepaintGadget(ListingGadget);
  ShowSearchCounter();
}

// The row under the mouse, marked with the cell under it; false when there is no row there.
bool MarkRowUnderMouse() {
  const int x = GadgetMouseX(ListingGadget);
  const int row = GadgetItemAt(ListingGadget, x, GadgetMouseY(ListingGadget));
  if (row < 0) return false;
  MarkRow(row, x + GetGadgetAttribute(ListingGadget, AttrHScroll) + 3);
  return true;
}

// ---- Search ----

bool RowHolds(int row, const QString& text) { return RowText(row).contains(text, Qt::CaseInsensitive); }

// Marks the hit in `row`: the row becomes current (and is scrolled into view), the listing is
// scrolled right by the widths of the fields before the hit, and the field is the marked cell.
void MarkHit(int row, const QString& text, bool quiet) {
  const QString rowText = RowText(row);
  const qsizetype at = rowText.indexOf(text, 0, Qt::CaseInsensitive);
  const int k = int(rowText.left(at).count(u'\t'));
  int widths = 0;
  const std::vector<int>& columnWidths = Shown().columnWidths;
  for (int i = 1; i <= k && i < int(columnWidths.size()); ++i) widths += columnWidths[std::size_t(i)];
  if (quiet) SetGadgetRedraw(ListingGadget, false);
  if (quiet) SetGadgetAttribute(ListingGadget, AttrHScroll, 0);
  SetGadgetState(ListingGadget, row);
  // Field positions in the listing font's real advance, rounded once (as the rows are drawn).
  MarkedCellX = int(std::lround((widths + k * 2) * ListCharWidth)) + 10;
  // One step to the right per character of the fields before the hit.
  SetGadgetAttribute(ListingGadget, AttrHScroll, int(std::lround(widths * ListCharWidth)));
  if (quiet) SetGadgetRedraw(ListingGadget, true);
  MarkRow(row, -1);
}

}  // namespace

void ShowSearchCounter() {
  const int rows = RowCount();
  const QString counter = rows > 0 && MarkedRow >= 0 && MarkedRow < rows
                              ? QString::number(MarkedRow + 1) + QStringLiteral(" / ") + QString::number(rows)
                              : QStringLiteral("0 / 0");
  SetGadgetText(SearchCounterText, T(Text::GAD00221) + u' ' + counter);
}

QString MarkedRowPath(RowPathUse use, bool* isAddress) {
  if (isAddress) *isAddress = false;
  if (!ListingOnShow()) return QString();
  const QString row = MarkedRowText;
  const QStringList fields = row.split(u'\t');
  if (use == RowPathUse::DoubleClick && MarkedCellText.contains(QStringLiteral("://"))) {
    if (isAddress) *isAddress = true;
    return MarkedCellText;
  }
  QString path;
  const bool sizesOnly = Shown().options.sizesOnly;
  if (IsHeading(row) && use != RowPathUse::OpenFile) path = row;
  else if (use == RowPathUse::DoubleClick && sizesOnly && IsTrimmedHeading(row)) path = FirstField(row);
  else if (HasColumn("BASE PathName")) {
    const QString full = Field(fields, "BASE PathName");
    path = use == RowPathUse::OpenFolder ? full.left(full.lastIndexOf(u'/') + 1) : full;
  } else if (HasColumn("BASE Path")) {
    path = use == RowPathUse::OpenFolder ? Field(fields, "BASE Path") : WithName(Field(fields, "BASE Path"), fields);
  } else if ((use == RowPathUse::OpenFolder || use == RowPathUse::Properties) && IsTrimmedHeading(row)) {
    path = FirstField(row);
  } else if (IsRelativeHeading(row)) {
    path = RelativeHeadingPath(row);
  } else {
    const QString heading = HeadingAbove();
    path = use == RowPathUse::OpenFolder || heading.isEmpty() ? heading : WithName(heading, fields);
  }
  if (use == RowPathUse::OpenFolder && !path.isEmpty() && !path.endsWith(u'/')) path += u'/';
  return path;
}

void ListingEvent(int type) {
  switch (type) {
    case EventTypeRightClick:
      // The row under the mouse is marked first, so the menu acts on what was clicked; an empty
      // listing has nothing to offer.
      if (RowCount() == 0) return;
      MarkRowUnderMouse();
      DisplayPopupMenu(ListPopupMenu, MainWindow, WindowMouseX(MainWindow), WindowMouseY(MainWindow));
      break;
    case EventTypeContextKey: {
      // The keyboard's way to the menu: for the marked row (the one the keys moved to), its
      // marked cell, else the first cell in view.
      const int rows = RowCount();
      if (rows == 0) return;
      const int row = std::clamp(MarkedRow, 0, rows - 1);
      SetGadgetState(ListingGadget, row);
      const int scrolled = GetGadgetAttribute(ListingGadget, AttrHScroll);
      if (MarkedCellX <= scrolled) MarkedCellX = scrolled + 3;
      MarkRow(row, -1);
      DisplayPopupMenuAtItem(ListPopupMenu, ListingGadget, row, MarkedCellX);
      break;
    }
    case EventTypeLeftDoubleClick: ActOnMarkedRow(RowPathUse::DoubleClick); break;
    case EventTypeChange: {
      // Keys moved the current row.
      const int row = GetGadgetState(ListingGadget);
      if (row >= 0 && row < RowCount()) MarkRow(row, -1);
      break;
    }
    case EventTypeLeftClick: MarkRowUnderMouse(); break;
    default: break;
  }
}

// ---- Copies of what the listing shows ----

namespace {

// A field of an entry row (column `position`) without the blanks that align it: a name or path
// keeps its own. Any other row's field loses all of them.
QString ShownValue(QStringView field, int position, bool entry) {
  const std::vector<char>& flags = Shown().cellFlags;
  const bool own = entry && position > 0 && std::size_t(position) < flags.size() && (flags[std::size_t(position)] & CellOwnBlanks);
  return FieldValue(field, own ? FieldPadding{0, 0} : FieldPadding()).toString();
}

// An entry row: no marker, and more than the one blank of a blank row.
bool IsEntryRow(int row) { return GetGadgetItemData(ListingGadget, row) == 0 && !FieldValue(RowText(row)).isEmpty(); }

// The marked row without the blanks at its ends that align it; a heading as it is.
QString MarkedRowValue() {
  if (IsHeading(MarkedRowText)) return MarkedRowText;
  const bool entry = MarkedRow >= 0 && MarkedRow < RowCount() && IsEntryRow(MarkedRow);
  const int fields = int(MarkedRowText.count(u'\t')) + 1;
  const std::vector<char>& flags = Shown().cellFlags;
  auto own = [&](int position) {
    return entry && std::size_t(position) < flags.size() && (flags[std::size_t(position)] & CellOwnBlanks);
  };
  return FieldValue(MarkedRowText, FieldPadding{own(1) ? 0 : -1, own(fields) ? 0 : -1}).toString();
}

// The marked cell without the blanks that align it.
QString MarkedCellValue() {
  if (IsHeading(MarkedRowText) && MarkedCellText == MarkedRowText) return MarkedCellText;
  const bool entry = MarkedRow >= 0 && MarkedRow < RowCount() && IsEntryRow(MarkedRow);
  return ShownValue(MarkedCellText, int(MarkedRowText.split(u'\t').indexOf(MarkedCellText)) + 1, entry);
}

}  // namespace

QString DisplayedListText() {
  if (!ListingOnShow()) return QString();
  const Listing& listing = Shown();
  const int columns = listing.ColumnCount();
  qsizetype lineWidth = 0;
  for (int i = 1; i <= columns && i < int(listing.columnWidths.size()); ++i) lineWidth += listing.columnWidths[std::size_t(i)] + 1;
  if (!listing.options.folders && !listing.options.files) lineWidth = 520;
  const int rows = RowCount();
  QString text;
  text.reserve(qsizetype(rows) * (lineWidth + 2));
  for (int r = 0; r < rows; ++r) {
    const QString row = RowText(r);
    if (IsHeading(row)) {
      text += row;
      for (int i = 1; i < columns; ++i) text += u'\t';
    } else if (!FieldValue(row).isEmpty()) {
      const bool entry = IsEntryRow(r);
      const QStringList fields = row.split(u'\t');
      for (int i = 0; i < columns; ++i) {
        if (i > 0) text += u'\t';
        text += ShownValue(fields.value(i), i + 1, entry);
      }
    }
    text += QStringLiteral("\r\n");
  }
  return text;
}

void CopyDisplayedListToClipboard() {
  ShowWaitCursor();
  try {
    const QString text = DisplayedListText();
    SetClipboardText(text);
  } catch (const std::bad_alloc&) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00003), ReqOk);
  }
  ShowArrowCursor();
}

void ListingPopupCommand(int item) {
  // Only rows on show can be copied or opened.
  if (!ListingOnShow()) return;
  switch (item) {
    case MenuCopyList: CopyDisplayedListToClipboard(); break;
    case MenuCopyRow: SetClipboardText(MarkedRowValue()); break;
    case MenuCopyCell: SetClipboardText(MarkedCellValue()); break;
    case MenuOpenFolder: ActOnMarkedRow(RowPathUse::OpenFolder); break;
    case MenuOpenFile: ActOnMarkedRow(RowPathUse::OpenFile); break;
    case MenuOpenLink:
      if (MarkedCellText.contains(QStringLiteral("://"))) OpenAddress(MarkedCellText);
      break;
    case MenuProperties: ActOnMarkedRow(RowPathUse::Properties); break;
    default: break;
  }
}

void SearchFromTop() {
  SearchText = GetGadgetText(SearchField).trimmed();
  if (SearchText.isEmpty()) return;
  ShowWaitCursor();
  SetGadgetAttribute(ListingGadget, AttrHScroll, 0);
  SetGadgetState(ListingGadget, 0);
  SetGadgetState(ListingGadget, -1);
  SetGadgetText(SearchCounterText, T(Text::GAD00221) + QStringLiteral(" 0 / 0"));
  MarkedRow = 0;
  MarkedCellX = 0;
  bool found = false;
  const int rows = RowCount();
  for (int i = 0; i < rows && !found; ++i) {
    if (!RowHolds(i, SearchText)) continue;
    MarkHit(i, SearchText, false);
    found = true;
  }
  if (!found) RedrawGadget(ListingGadget);
  ShowArrowCursor();
  if (!found) MessageRequester(T(Text::GAD00220), T(Text::GAD00224), ReqOk);
}

void SearchOn() {
  SearchText = GetGadgetText(SearchField).trimmed();
  if (SearchText.isEmpty()) return;
  ShowWaitCursor();
  bool found = false;
  const int rows = RowCount();
  for (int i = std::max(MarkedRow + 1, 0); i < rows && !found; ++i) {
    if (!RowHolds(i, SearchText)) continue;
    MarkHit(i, SearchText, true);
    found = true;
  }
  ShowArrowCursor();
  if (!found) MessageRequester(T(Text::GAD00220), T(Text::GAD00225), ReqOk);
}
