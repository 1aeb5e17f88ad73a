#include "output/xml_dirlist.h"

#include <QSet>
#include <vector>

#include "common/formatting.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "shell/state.h"
#include "shell/text_table.h"
#include "ui/gadgets.h"

namespace {

constexpr int ReservedBlanks = 60;

// Markup characters as entities; characters XML 1.0 does not allow become U+FFFD.
QString EscapeXml(const QString& text) {
  QString out;
  out.reserve(text.size() + 16);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); continue;
      case '<': out += QLatin1String("&lt;"); continue;
      case '>': out += QLatin1String("&gt;"); continue;
      case '\'': out += QLatin1String("&apos;"); continue;
      case '"': out += QLatin1String("&quot;"); continue;
      default: break;
    }
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += c;
      out += text[++i];
      continue;
    }
    const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE);
    out += allowed ? c : QChar(0xFFFD);
  }
  return out;
}

// `parent` holds `path` when it is the same folder or one of its ancestors, compared on whole
// path components, so "/data" is no parent of "/database".
bool IsParentHeading(const QString& parent, const QString& path) {
  if (!path.startsWith(parent)) return false;
  return parent.size() == path.size() || parent.endsWith(QLatin1Char('/')) || path[parent.size()] == QLatin1Char('/');
}

// The folder's own name: the last component of its heading ("/" for the root). The listed
// folder's heading may be "./", which names nothing: its real name is taken then.
QString DirectoryName(const QString& heading, const QString& startHeading) {
  const QString source = heading == startHeading ? EscapeXml(CellText(StartFolder)) : heading;
  const QString name = FileNamePart(source).trimmed();
  return name.isEmpty() ? source.trimmed() : name;
}

// The integer part of a shown size ("1.234.567" with a group separator gives 1234567).
qint64 SizeValue(const QString& shown) {
  const QString plain = NormalizeNumberText(shown.trimmed());
  qint64 value = 0;
  qsizetype i = 0;
  bool negative = false;
  if (i < plain.size() && (plain[i] == QLatin1Char('-') || plain[i] == QLatin1Char('+'))) negative = plain[i++] == QLatin1Char('-');
  for (; i < plain.size() && plain[i].isDigit() && value < (INT64_MAX - 9) / 10; ++i) value = value * 10 + plain[i].digitValue();
  return negative ? -value : value;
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

struct DirListWriter {
  OutputFile& file;
  std::vector<QString> stack;  // open directory elements, outermost first
  qint64 pendingPos = 0;
  qint64 files = 0;
  qint64 size = 0;

  void WriteFill() {
    if (pendingPos <= 0) return;
    QString fill;
    if (files > 0) fill += QStringLiteral(" files=\"%1\"").arg(files);
    if (size > 0) fill += QStringLiteral(" size=\"%1\"").arg(size);
    fill += QLatin1Char('>');
    file.Overwrite(pendingPos, fill.toUtf8());
    pendingPos = 0;
  }

  QString startHeading;

  void StartTag(const QString& heading) {
    const int depth = int(stack.size());
    file.Write(QString(depth, QLatin1Char(' ')) + QStringLiteral("<directory name=\"") + DirectoryName(heading, startHeading) +
               QStringLiteral("\" path=\"") + heading.trimmed() + QLatin1Char('"'));
    pendingPos = file.Position();
    file.WriteLine(QLatin1Char('>') + QString(ReservedBlanks, QLatin1Char(' ')));
    files = 0;
    size = 0;
  }

  void EndTag() {
    file.WriteLine(QString(int(stack.size()), QLatin1Char(' ')) + QStringLiteral("</directory>"));
    stack.pop_back();
  }

  void Heading(const QString& text) {
    if (stack.empty() && text != startHeading) {
      // Entries of subfolders only: the listed folder is the root element all the same.
      stack.push_back(startHeading);
      StartTag(startHeading);
    }
    // Close what does not hold the new folder, then always open it, whatever form the headings
    // have.
    while (!stack.empty() && !IsParentHeading(stack.back(), text)) EndTag();
    WriteFill();
    stack.push_back(text);
    StartTag(text);
  }

  void Finish() {
    WriteFill();
    while (!stack.empty()) EndTag();
  }
};

}  // namespace

bool ExportXmlDirList(int noAsk) {
  ExportFailure.clear();
  if (GetGadgetState(DirSizeOnlyOption) == 1) {
    MessageRequester(Txt(QStringLiteral("TXT00013")),
                     Txt(QStringLiteral("TXT00092")) + QStringLiteral("\r\n") + Txt(QStringLiteral("GAD00081")), ReqOk);
    ExportFailure = QStringLiteral("the XML folder list has no form for folder sizes only");
    return false;
  }
  OutputFile file(ExportDateiName);
  if (!BeginExport(ExportDateiName, noAsk, &file)) return false;
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 100);

  std::vector<QString> keys(ActiveColumnMap.size() + 1);
  for (const ActiveColumn& column : ActiveColumnMap)
    if (column.position >= 1 && column.position < int(keys.size())) keys[std::size_t(column.position)] = column.fieldName;
  AttributeNames attributeName(keys);
  // The listed folder's heading as the engine wrote it, so that it is known among the rows.
  const QString startHeading = EscapeXml(CellText(FolderHeadingText(StartFolder)));

  file.WriteLine(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  file.WriteLine(QStringLiteral("<dirlist>"));
  DirListWriter writer{file, {}, 0, 0, 0, startHeading};
  ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
    const QString text = EscapeXml(row.text);
    if (row.marker == QLatin1String("Z")) {
      writer.Heading(text);
      return;
    }
    if (!row.marker.isEmpty() || text.isEmpty() || text.endsWith(QLatin1Char('/'))) return;
    const QStringList fields = text.split(QLatin1Char('\t'));
    QString line(int(writer.stack.size()) + 1, QLatin1Char(' '));
    line += QStringLiteral("<file");
    for (int i = 0; i < fields.size(); ++i) {
      const QString& key = attributeName(i + 1);
      const QString value = fields[i].trimmed();
      line += QLatin1Char(' ') + key + QStringLiteral("=\"") + value + QLatin1Char('"');
      if (key == QLatin1String("size")) writer.size += SizeValue(value);
    }
    line += QStringLiteral(" />");
    file.WriteLine(line);
    ++writer.files;
  });
  writer.Finish();
  file.WriteLine(QStringLiteral("</dirlist>"));
  return EndExport(ExportDateiName, file, progress);
}
