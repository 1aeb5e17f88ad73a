/*
 * Builds the summary rows of a listing: the sum row after a folder's entries, one row per folder
 * in the folder-sizes-only mode, and the grand totals, each handed to WriteListRow as text.
 * WriteFolderSizesRow places each value by its active column's position, widens ColumnWidths, and
 * adds the folder's own sums to SubtreeMap. RunSubtreeTotalsPass then folds those sums into every
 * ancestor (SumSubtrees) and rewrites the stored folder rows of table liste with the totals, so
 * only rows written before it runs get them. Sizes use binary shifts: 10 for KiB, 20 for MiB, 30
 * for GiB.
 */
#include "engine/folder_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "base/dates.h"
#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/cell_text.h"
#include "engine/file_times.h"
#include "engine/list_table.h"
#include "engine/listing_context.h"
#include "engine/state.h"

namespace {

const QString FiveBlanks = QStringLiteral("     ");

QString Count(qint64 n) { return FormatBinaryFractionLocalized(n, 0, 0); }
// A byte sum: whole bytes, or KiB, MiB and GiB with two decimals, every digit exact.
QString SumText(WideCount bytes, int shift) { return FormatWideFractionLocalized(bytes, shift, shift == 0 ? 0 : 2); }

// Null when the column is not active; callers use this both as a "shown" test and to reach its
// position and width.
const ActiveColumn* Column(const char* identifier) {
  const auto it = ActiveColumnMap.constFind(QLatin1String(identifier));
  return it == ActiveColumnMap.cend() ? nullptr : &*it;
}

// An inactive column yields width 0, so its padding is empty.
int WidthOf(const char* identifier) {
  const ActiveColumn* c = Column(identifier);
  return c ? c->width.toInt() : 0;
}

// The sizes and counts part of a sum or total row.
QString SumsText(const EntrySums& sums, bool withFolders) {
  QString text;
  // The subfolder count leads only when asked for; e.g. 1536 bytes then ends in "Bytes (1.50
  // KiB)".
  if (withFolders) text = T(Text::TXT00110) + u' ' + Count(sums.subDirs) + FiveBlanks;
  text += T(Text::TXT00111) + u' ' + Count(sums.files) + FiveBlanks;
  text += T(Text::TXT00112) + u' ' + SumText(sums.size, 0) + QStringLiteral(" Bytes") + SizeInUnitsText(sums.size);
  return text;
}

// The name of a folder's last component; the root has none and shows as "/".
QString LastFolderName(const QString& folderPath) {
  const QString name = FileNamePart(folderPath);
  return name.isEmpty() ? QStringLiteral("/") : name;
}

// Adds rather than assigns, so a path written twice counts both times.
void AddToSubtrees(const QString& folderPath, const EntrySums& sums) {
  SubtreeSums& s = SubtreeMap[folderPath];
  s.size += sums.size;
  s.subDirs += sums.subDirs;
  s.files += sums.files;
}

// Adds every folder's sums to each of its ancestors from the start folder down, deepest first,
// so each folder is added once to its parent (a tree thousands of levels deep costs no more than
// one pass over its paths). Ancestors without a row of their own get their entry too.
void SumSubtrees() {
  // Paths grouped by their "/" count; paths no deeper than StartDepth are never noted, so the
  // start folder and anything above it pass nothing upward.
  std::vector<std::vector<QString>> byDepth;
  auto note = [&byDepth](const QString& path) {
    const int depth = SeparatorCount(path);
    if (depth <= StartDepth) return;
    if (size_t(depth) >= byDepth.size()) byDepth.resize(size_t(depth) + 1);
    byDepth[size_t(depth)].push_back(path);
  };
  for (auto it = SubtreeMap.cbegin(); it != SubtreeMap.cend(); ++it) note(it.key());
  // Counts down from the deepest group to 0; the post-decrement test stops cleanly at 0 for the
  // unsigned index.
  for (size_t depth = byDepth.size(); depth-- > 0;) {
    for (const QString& path : byDepth[depth]) {
      // A copy, since SubtreeMap[parent] below may insert into the map.
      const SubtreeSums sums = SubtreeMap.value(path);
      const QString parent = ParentFolder(path);
      const bool known = SubtreeMap.contains(parent);
      SubtreeSums& up = SubtreeMap[parent];
      up.size += sums.size;
      up.subDirs += sums.subDirs;
      up.files += sums.files;
      // A new parent lands one group shallower, which the loop visits later. With StartDepth 1 and
      // only /a/b/c: /a/b is created and noted, then /a gets its sums but, at depth 1, is not
      // noted.
      if (!known) note(parent);
    }
  }
}

}  // namespace

// Under 1 MiB shows KiB, under 1 GiB MiB, else GiB; e.g. 3145728 gives " (3.00 MiB)".
QString SizeInUnitsText(WideCount size) {
  if (size == 0) return QString();
  if (size < 1048576) return QStringLiteral(" (") + SumText(size, 10) + QStringLiteral(" KiB)");
  if (size < 1073741824) return QStringLiteral(" (") + SumText(size, 20) + QStringLiteral(" MiB)");
  return QStringLiteral(" (") + SumText(size, 30) + QStringLiteral(" GiB)");
}

// E.g. 3723045 ms: 3723 s, so "01:02:03.045".
QString DurationText(qint64 totalMs) {
  const qint64 s = totalMs / 1000;
  const qint64 hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60, ms = totalMs % 1000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'))
      .arg(ms, 3, 10, QLatin1Char('0'));
}

// Only format 0 appends a unit; 1 and any unknown value fall to plain bytes. In format 0, 1023
// stays in Bytes and 1024 becomes 1.00 KiB.
QString FolderSizeText(WideCount size, int format) {
  switch (format) {
    case 0:
      if (size < 1024) return SumText(size, 0) + QStringLiteral(" Bytes");
      if (size < 1048576) return SumText(size, 10) + QStringLiteral(" KiB");
      if (size < 1073741824) return SumText(size, 20) + QStringLiteral(" MiB");
      return SumText(size, 30) + QStringLiteral(" GiB");
    case 2: return SumText(size, 10);
    case 3: return SumText(size, 20);
    case 4: return SumText(size, 30);
    default: return SumText(size, 0);
  }
}

// A duration is appended only while the EXT Duration column is active; the row has no path.
bool WriteFolderSumRow(const EntrySums& sums) {
  QString text = SumsText(sums, ListingRunOptions().folders);
  if (Column("EXT Duration"))
    text += FiveBlanks + T(Text::TXT00113) + u' ' + DurationText(sums.durationMs);
  return WriteListRow(QString(), QStringLiteral("S"), text);
}

bool WriteFolderSizesRow(const QString& folderPath, const EntrySums& sums, int folderFd) {
  const ListingOptions& options = ListingRunOptions();
  // Indexed by column position, one slot past the column count; slot 0 stays unused and put
  // ignores positions out of range.
  std::vector<QString> fields(ActiveColumnMap.size() + 1);
  auto put = [&](const char* identifier, const QString& value) {
    if (const ActiveColumn* c = Column(identifier); c && c->position > 0 && size_t(c->position) < fields.size())
      fields[size_t(c->position)] = value;
  };

  // Times come from the open descriptor when there is one, else from the path without its trailing
  // slash.
  const bool timesRead = folderFd >= 0 ? ReadFileTimesOf(folderFd, 0) : ReadFileTimes(NoSlash(folderPath), 0);
  // The root gets no dates; dates are filled only when the times could be read.
  if (!IsRootFolder(folderPath) && timesRead) {
    const date64 times[3] = {FileTimeCreated, FileTimeModified, FileTimeAccessed};
    const char* dates[3] = {"BASE DateCreated", "BASE DateModified", "BASE DateAccessed"};
    const char* clock[3] = {"BASE TimeCreated", "BASE TimeModified", "BASE TimeAccessed"};
    for (int i = 0; i < 3; ++i) {
      put(dates[i], ListingDateText(times[i]));
      put(clock[i], ListingTimeText(times[i]));
    }
  }
  put("BASE Size", RightAligned(SumText(sums.size, 0), WidthOf("BASE Size")));
  put("BASE SizeKB", RightAligned(SumText(sums.size, 10), WidthOf("BASE SizeKB")));
  put("BASE SizeMB", RightAligned(SumText(sums.size, 20), WidthOf("BASE SizeMB")));
  put("BASE SizeGB", RightAligned(SumText(sums.size, 30), WidthOf("BASE SizeGB")));

  // E.g. StartDepth 1, folder /a/b/c (3 separators), folderIndent 2: 4 blanks. A negative indent
  // counts as 0.
  const int depthBelowStart = std::max(SeparatorCount(folderPath) - StartDepth, 0);
  const QString indent(qsizetype(depthBelowStart) * std::max(options.folderIndent, 0), u' ');
  put("TOT Directory", indent + folderPath);
  // Total columns are blanks of their width for now; RunSubtreeTotalsPass fills them in.
  put("TOT TotalSize", QString(WidthOf("TOT TotalSize"), u' '));
  put("TOT TotalSubDirs", QString(WidthOf("TOT TotalSubDirs"), u' '));
  put("TOT TotalFiles", QString(WidthOf("TOT TotalFiles"), u' '));
  put("TOT Size", RightAligned(FolderSizeText(sums.size, options.folderSizeFormat), WidthOf("TOT Size")));
  put("TOT SubDirs", RightAligned(Count(sums.subDirs), WidthOf("TOT SubDirs")));
  put("TOT Files", RightAligned(Count(sums.files), WidthOf("TOT Files")));

  const bool nameOnly = options.sizesNameOnly;
  // Keeps each column's width at the longest cell seen.
  auto measure = [](size_t k, qsizetype length) {
    if (k < ColumnWidths.size()) ColumnWidths[k] = std::max(ColumnWidths[k], int(length));
  };
  QString text;
  if (options.sizesNoInfo) {
    // Only the folder column is written: the indented last name, or the full path.
    text = (nameOnly ? indent + CellText(LastFolderName(folderPath)) : CellText(fields[1])) + u'\t';
    measure(1, text.size());
  } else {
    for (size_t k = 1; k < fields.size(); ++k) {
      // Column 1 becomes the indented last name in place of the path; being the first cell, it
      // starts the text.
      if (k == 1 && nameOnly) {
        text = indent + CellText(LastFolderName(folderPath)) + u'\t';
        measure(1, text.size());
        continue;
      }
      const QString cell = CellText(fields[k]);
      measure(k, cell.size());
      text += cell + u'\t';
    }
  }
  if (options.columns.noSlash) {
    // A "/" that ends a field goes, unless it is all the field holds (the root).
    for (qsizetype i = text.size() - 2; i >= 0; --i)
      if (text[i] == u'/' && text[i + 1] == u'\t' && i > 0 && text[i - 1] != u'\t') text.remove(i, 1);
  }
  // Drops the trailing tab.
  text.chop(1);
  AddToSubtrees(folderPath, sums);
  // The folder (or its name) after its indentation is its own: blanks at its ends stay. The
  // subtree-totals pass rewrites only the number fields, so the record stays true.
  QByteArray padding;
  // The first field with its indentation cut off.
  const QStringView folderField = QStringView(text).left(text.indexOf(u'\t')).mid(indent.size());
  // Padding is encoded only when that name begins or ends with a blank; otherwise the row gets
  // none.
  if (!folderField.isEmpty() && (folderField.front() == u' ' || folderField.back() == u' ')) {
    std::vector<FieldPadding> each(size_t(text.count(u'\t')) + 1);
    each[0] = FieldPadding{int(indent.size()), 0};
    padding = EncodePadding(each);
  }
  return WriteListRow(folderPath, QString(), text, EntryIdentity(), padding);
}

bool WriteGrandTotals() {
  const ListingOptions& options = ListingRunOptions();
  const bool sizesOnly = options.sizesOnly;
  // In the sizes-only mode the folder count and volume part are always shown and the duration
  // never.
  QString text = SumsText(RunSums, options.folders || sizesOnly);
  if (Column("EXT Duration") && !sizesOnly)
    text += FiveBlanks + T(Text::TXT00113) + u' ' + DurationText(RunSums.durationMs);
  if (Column("EXT VolumeFree") || sizesOnly)
    text += FiveBlanks + T(Text::TXT00114) + u' ' + ListingVolumeName + QStringLiteral(" (") +
            CellText(NoSlash(VolumeRootOf(RunFolder))) + QStringLiteral("): ") + ListingVolumeFree;
  const QString title = FiltersActive ? QStringLiteral("TOTAL (") + T(Text::GAD00136) + u' ' +
                                            T(Text::GAD00137) + u')'
                                      : QStringLiteral("TOTAL");
  bool ok = true;
  // A leading blank row only without folder titles or in the sizes-only mode; each write after a
  // failed one is skipped.
  if (options.noFolderTitles || sizesOnly) ok = WriteBlankRow();
  return ok && WriteListRow(QString(), QStringLiteral("X"), title) && WriteListRow(QString(), QStringLiteral("X"), text) &&
         WriteBlankRow();
}

// Also false without a database, on a failed query or update, or when a write fails.
bool RunSubtreeTotalsPass() {
  if (!ListDatabase) return false;
  SumSubtrees();
  // Every update runs in one transaction, which EndListTransaction ends.
  sqlite3_exec(ListDatabase, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
  const bool onlyInfo = ListingRunOptions().sizesNoInfo;
  const int format = ListingRunOptions().folderSizeFormat;
  const int sizeWidth = WidthOf("TOT TotalSize"), dirsWidth = WidthOf("TOT TotalSubDirs"),
            filesWidth = WidthOf("TOT TotalFiles");

  // The new texts are gathered first and written afterwards, so the table is never changed
  // under its own running query.
  std::vector<std::pair<sqlite3_int64, QString>> updates;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(ListDatabase, "SELECT ROWID, pfad_datei, zeile FROM liste", -1, &query, nullptr) != SQLITE_OK)
    return false;
  int rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    const QString path = TextFromBlob(sqlite3_column_blob(query, 1), sqlite3_column_bytes(query, 1));
    const auto sums = SubtreeMap.constFind(path);
    // Folder rows are found by their path, whatever it holds (CR and LF included).
    if (path.startsWith(u'/') && sums != SubtreeMap.cend()) {
      const QString zeile = TextFromBlob(sqlite3_column_blob(query, 2), sqlite3_column_bytes(query, 2));
      const QStringList fields = zeile.split(u'\t');
      // Field 0 is kept, fields 1 to 3 become the subtree size, folder and file counts, and fields
      // from 4 on follow unchanged; with sizesNoInfo only field 0 stays.
      QString text = fields.value(0);
      if (!onlyInfo) {
        text += u'\t' + RightAligned(FolderSizeText(sums->size, format), sizeWidth);
        text += u'\t' + RightAligned(Count(sums->subDirs), dirsWidth);
        text += u'\t' + RightAligned(Count(sums->files), filesWidth);
        for (qsizetype k = 4; k < fields.size(); ++k) text += u'\t' + fields[k];
      }
      updates.emplace_back(sqlite3_column_int64(query, 0), text);
    }
    // A stop is checked after every row read.
    if (ListingStopRequested()) {
      sqlite3_finalize(query);
      return false;
    }
  }
  sqlite3_finalize(query);
  // Anything but SQLITE_DONE means the scan broke off.
  if (rc != SQLITE_DONE) return false;

  sqlite3_stmt* update = nullptr;
  if (sqlite3_prepare_v2(ListDatabase, "UPDATE liste SET zeile = ? WHERE ROWID = ?", -1, &update, nullptr) != SQLITE_OK)
    return false;
  for (const auto& [rowid, text] : updates) {
    BindTextBlob(update, 1, text);
    sqlite3_bind_int64(update, 2, rowid);
    rc = sqlite3_step(update);
    // Reset so the statement can be bound again for the next row.
    sqlite3_reset(update);
    if (rc != SQLITE_DONE) {
      sqlite3_finalize(update);
      ReportListWriteFailure();
      return false;
    }
  }
  sqlite3_finalize(update);
  // The count becomes the number of folder rows rewritten.
  ListedCount = qint64(updates.size());
  return EndListTransaction();
}
