#include "output/xml_dirlist.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>
#include <climits>
#include <vector>

#include "base/formatting.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/markup_escape.h"
#include "output/output_options.h"
#include "platform/gui/requester.h"

namespace {

constexpr int ReservedBlanks = 60;

QString EscapeXml(const QString& text) { return EscapeMarkup(text, Markup::Xml); }

// The integer part of a shown size ("1.234.567" with a group separator gives 1234567), every
// digit of it; a size is never negative, so a "-" gives 0.
WideCount SizeValue(const QString& shown) {
  const QString plain = NormalizeNumberText(shown.trimmed());
  WideCount value = 0;
  qsizetype i = 0;
  if (i < plain.size() && (plain[i] == QLatin1Char('-') || plain[i] == QLatin1Char('+')) && plain[i++] == QLatin1Char('-'))
    return 0;
  // 38 digits always fit into 128 bits; a file size has at most 19.
  for (int digits = 0; i < plain.size() && plain[i].isDigit() && digits < 38; ++i, ++digits)
    value = value * 10 + WideCount(plain[i].digitValue());
  return value;
}

// The attribute name of every field position from 1 on: the column's field name, made unique
// where columns share one (title and subtitle do) with "_2", "_3", ...; a position without a
// column (rows left by a listing whose columns are gone) gets "field" and its number. Attributes
// of one element must differ and have names, or the document is no XML.
class AttributeNames {
 public:
  explicit AttributeNames(const std::vector<QString>& keys) {
    for (std::size_t i = 1; i < keys.size(); ++i) Add(keys[i].isEmpty() ? Fallback(int(i)) : keys[i]);
  }
  const QString& operator()(int position) {
    while (int(names_.size()) < position) Add(Fallback(int(names_.size()) + 1));
    return names_[std::size_t(position - 1)];
  }

 private:
  static QString Fallback(int position) { return QStringLiteral("field%1").arg(position); }
  void Add(const QString& key) {
    QString name = key;
    for (int n = 2; used_.contains(name); ++n) name = key + QStringLiteral("_%1").arg(n);
    used_.insert(name);
    names_.push_back(name);
  }
  std::vector<QString> names_;
  QSet<QString> used_;
};

// One folder heading of the listing: where its rows begin and end in the table, and the folders
// below it by their real paths.
struct Heading {
  qint64 rowId = 0;      // its own row; the folder's rows follow it up to `endRowId` (exclusive)
  qint64 endRowId = 0;
  QString path;          // the folder's real path (`pfad_datei`), with "/"
  QString text;          // the heading as shown, escaped
  std::vector<int> children;
};

// The folder tree of the listing, read from its heading rows. Folders are nested by their real
// paths, whatever order the listing sorted them in; a folder whose parent has no heading hangs
// below its nearest listed ancestor, else below the listed folder (the root).
struct FolderTree {
  std::vector<Heading> headings;  // in table order; the last may be an added root
  int root = -1;
  qint64 firstRowId = -1;         // of the first heading; -1 when the listing has none
};

bool ReadFolderTree(FolderTree& tree, const QString& listedFolder, const QString& startHeading) {
  sqlite3_stmt* query = nullptr;
  if (!ExportDatabase || sqlite3_prepare_v2(ExportDatabase,
                                            "SELECT ROWID, pfad_datei, zeile FROM liste WHERE marker = X'5A00' OR marker = 'Z'",
                                            -1, &query, nullptr) != SQLITE_OK) {
    sqlite3_finalize(query);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    Heading h;
    h.rowId = sqlite3_column_int64(query, 0);
    h.path = WithSlash(TextFromBlob(sqlite3_column_blob(query, 1), sqlite3_column_bytes(query, 1)));
    // The heading is the folder's path as the listing shows it: a blank at its end is the
    // folder name's own.
    h.text = EscapeXml(TextFromBlob(sqlite3_column_blob(query, 2), sqlite3_column_bytes(query, 2)));
    tree.headings.push_back(std::move(h));
  }
  sqlite3_finalize(query);
  if (rc != SQLITE_DONE) return false;
  if (tree.headings.empty()) return true;
  tree.firstRowId = tree.headings.front().rowId;
  for (std::size_t i = 0; i < tree.headings.size(); ++i)
    tree.headings[i].endRowId = i + 1 < tree.headings.size() ? tree.headings[i + 1].rowId : INT64_MAX;

  QHash<QString, int> byPath;
  for (std::size_t i = 0; i < tree.headings.size(); ++i) byPath.insert(tree.headings[i].path, int(i));
  const QString start = WithSlash(listedFolder);
  tree.root = byPath.value(start, -1);
  if (tree.root < 0) {
    // Entries of subfolders only: the listed folder is the root element all the same.
    Heading root;
    root.rowId = root.endRowId = -1;
    root.path = start;
    root.text = startHeading;
    tree.headings.push_back(root);
    tree.root = int(tree.headings.size()) - 1;
  }
  for (std::size_t i = 0; i < tree.headings.size(); ++i) {
    if (int(i) == tree.root) continue;
    int parent = -1;
    for (QString up = tree.headings[i].path; parent < 0 && up.size() > start.size() && up != QLatin1String("/");) {
      up = ParentFolder(NoSlash(up));
      parent = byPath.value(up, -1);
      if (parent == int(i)) parent = -1;
    }
    tree.headings[std::size_t(parent < 0 ? tree.root : parent)].children.push_back(int(i));
  }
  return true;
}

struct DirListWriter {
  OutputFile& file;
  AttributeNames& attributeName;
  ExportProgress& progress;
  qint64 pendingPos = 0;
  qint64 files = 0;
  // Summed in 128 bits like the listing's own sums, so files of exbibytes do not wrap it. The fill
  // still fits the reserved blanks: even 10 billion of the largest files give 29 digits, and the
  // fill with both counts 57 characters.
  WideCount size = 0;
  int counter = 0;
  bool stopped = false;
  sqlite3_stmt* range = nullptr;
  std::vector<FieldPadding> padding = {};

  ~DirListWriter() { sqlite3_finalize(range); }

  void WriteFill() {
    if (pendingPos <= 0) return;
    QString fill;
    if (files > 0) fill += QStringLiteral(" files=\"%1\"").arg(files);
    if (size > 0) fill += QStringLiteral(" size=\"") + WholeNumberText(size) + u'"';
    fill += QLatin1Char('>');
    file.Overwrite(pendingPos, fill.toUtf8());
    file.HoldFrom(-1);
    pendingPos = 0;
  }

  void StartTag(const Heading& h, int depth) {
    // The folder's own name from its real path (shown as the listing shows names); "/" for the
    // root of the file system.
    QString name = FileNamePart(NoSlash(h.path));
    name = name.isEmpty() ? QStringLiteral("/") : EscapeXml(CellText(name));
    file.Write(QString(depth, QLatin1Char(' ')) + QStringLiteral("<directory name=\"") + name + QStringLiteral("\" path=\"") +
               h.text + QLatin1Char('"'));
    pendingPos = file.Position();
    // Standard output keeps the tag until its counts are in.
    file.HoldFrom(pendingPos);
    file.WriteLine(QLatin1Char('>') + QString(ReservedBlanks, QLatin1Char(' ')));
    files = 0;
    size = 0;
  }

  void EndTag(int depth) { file.WriteLine(QString(depth, QLatin1Char(' ')) + QStringLiteral("</directory>")); }

  // The file elements of the rows strictly between two row ids, at `depth` + 1 blanks. Only
  // entries of files: headings, sums, totals, blank rows and the entries of folders (their real
  // path ends in "/") have no file element.
  void WriteFiles(qint64 after, qint64 before, int depth) {
    if (stopped || after + 1 >= before) return;
    if (!range && sqlite3_prepare_v2(ExportDatabase,
                                     "SELECT marker, zeile, pfad_datei, padding FROM liste WHERE ROWID > ?1 AND ROWID < ?2",
                                     -1, &range, nullptr) != SQLITE_OK) {
      ListReadFailed = true;
      return;
    }
    sqlite3_reset(range);
    sqlite3_bind_int64(range, 1, after);
    sqlite3_bind_int64(range, 2, before);
    int rc;
    while ((rc = sqlite3_step(range)) == SQLITE_ROW) {
      progress.Row(counter++);
      if (PollEscape() || file.Failed()) {
        stopped = true;
        return;
      }
      const QString marker = TextFromBlob(sqlite3_column_blob(range, 0), sqlite3_column_bytes(range, 0)).trimmed();
      if (!marker.isEmpty()) continue;
      const QString path = TextFromBlob(sqlite3_column_blob(range, 2), sqlite3_column_bytes(range, 2));
      if (path.endsWith(u'/')) continue;
      const QString raw = TextFromBlob(sqlite3_column_blob(range, 1), sqlite3_column_bytes(range, 1));
      if (FieldValue(raw).isEmpty()) continue;
      DecodePadding(sqlite3_column_blob(range, 3), sqlite3_column_bytes(range, 3), &padding);
      // Split before the escapes, so that each value loses only the blanks that pad it.
      const QList<QStringView> fields = QStringView(raw).split(u'\t');
      QString line(depth + 1, QLatin1Char(' '));
      line += QStringLiteral("<file");
      for (int i = 0; i < fields.size(); ++i) {
        const QString& key = attributeName(i + 1);
        const QString value =
            EscapeXml(FieldValue(fields[i], size_t(i) < padding.size() ? padding[size_t(i)] : FieldPadding()).toString());
        line += QLatin1Char(' ') + key + QStringLiteral("=\"") + value + QLatin1Char('"');
        if (key == QLatin1String("size")) size += SizeValue(value);
      }
      line += QStringLiteral(" />");
      file.WriteLine(line);
      ++files;
    }
    if (rc != SQLITE_DONE) ListReadFailed = true;
  }

  // The folder and everything below it, depth first; a stop by Escape still closes every open
  // element, so the document stays whole.
  void WriteTree(const FolderTree& tree) {
    struct Open {
      int heading;
      std::size_t nextChild;
    };
    std::vector<Open> open;
    auto enter = [&](int index) {
      const Heading& h = tree.headings[std::size_t(index)];
      const int depth = int(open.size()) + 1;
      StartTag(h, depth);
      if (h.rowId >= 0) WriteFiles(h.rowId, h.endRowId, depth);
      WriteFill();
      open.push_back({index, 0});
    };
    enter(tree.root);
    while (!open.empty()) {
      Open& top = open.back();
      const std::vector<int>& children = tree.headings[std::size_t(top.heading)].children;
      if (!stopped && top.nextChild < children.size()) {
        enter(children[top.nextChild++]);
        continue;
      }
      EndTag(int(open.size()));
      open.pop_back();
    }
  }
};

}  // namespace

bool ExportXmlDirList(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  if (listing.options.sizesOnly) {
    MessageRequester(T(Text::TXT00013),
                     T(Text::TXT00092) + QStringLiteral("\r\n") + T(Text::GAD00081), ReqOk);
    ExportFailure = QStringLiteral("the XML folder list has no form for folder sizes only");
    return false;
  }
  OutputFile file(options.target);
  if (!BeginExport(&listing, options.target, noAsk, &file)) return false;
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 100);

  std::vector<QString> keys(listing.columns.size() + 1);
  for (const ActiveColumn& column : listing.columns)
    if (column.position >= 1 && column.position < int(keys.size())) keys[std::size_t(column.position)] = column.fieldName;
  AttributeNames attributeName(keys);
  // The listed folder's heading as the engine writes it, for a root element it did not write.
  const QString startHeading = EscapeXml(CellText(listing.FolderHeading(listing.folder)));

  file.WriteLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  file.WriteLine(QStringLiteral("<dirlist>"));
  ListReadFailed = false;
  FolderTree tree;
  if (!ReadFolderTree(tree, listing.folder, startHeading)) ListReadFailed = true;
  ResetEscapePoll();
  {
    // Its statement goes before the table is closed: an open one would keep the table open.
    DirListWriter writer{file, attributeName, progress};
    // Rows before the first heading (all of them when the headings are switched off) stand
    // directly under the root element.
    writer.WriteFiles(-1, tree.firstRowId < 0 ? INT64_MAX : tree.firstRowId, 0);
    if (tree.root >= 0 && !writer.stopped) writer.WriteTree(tree);
  }
  file.WriteLine(QStringLiteral("</dirlist>"));
  return EndExport(options.target, file, progress);
}
