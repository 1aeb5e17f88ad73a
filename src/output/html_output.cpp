/*
 * Writes the listing on show as an HTML page. The template, the user's own or the default one, is
 * split at its TABLE marker. ExportHtml reads the page options once (ReadOptions), writes the part
 * before the marker, a title and the table, and then the rest. Each list row goes through
 * WriteRow, which chooses by the row's marker between a header row, a folder heading, a summary,
 * an empty row and entry cells. With HtmlHyperlinks, paths, addresses and shortcuts become links.
 * With HtmlForWeb, paths are made relative to the listed folder and percent-encoded from their
 * native bytes.
 */
#include "output/html_output.h"

#include <QUrl>
#include <vector>

#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/addresses.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/html_template.h"
#include "output/markup_escape.h"
#include "output/output_options.h"
#include "output/state.h"
#include "output/thumbnails.h"

namespace {

// The start of the template's comment line that marks where the table goes; SplitTemplate cuts
// from here through its "-->".
const QString Marker = QStringLiteral("<!-- TABLE");

// Takes text that is already escaped, so only blanks change and entities stay whole; a browser
// then neither collapses nor breaks at these blanks.
QString Nbsp(const QString& escaped) {
  QString out = escaped;
  out.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
  return out;
}

QString Anchor(const QString& url, const QString& shown) {
  return QStringLiteral("<a href=\"") + url + QStringLiteral("\">") + shown + QStringLiteral("</a>");
}

// A path relative to the listed folder, with "/" separators (for pages put on a web server).
// Cell texts show the listed folder as the listing does (a TAB in its name as a blank), paths of
// rows as they are; both lose it.
QString Relative(const QString& path, const QString& listedFolder) {
  // The folder as stored is tried first, then as cell text shows it, and the first prefix that
  // matches is cut: "/data/x/a.txt" with folder "/data/x/" gives "a.txt". A path below neither
  // comes back whole.
  for (const QString& start : {listedFolder, CellText(listedFolder)})
    if (path.startsWith(start)) return path.mid(start.size());
  return path;
}

// A relative path as an address: each component percent-encoded.
QString RelativeUrl(const QString& path, const QString& listedFolder) {
  // "/" is left unencoded so the components stay apart: "sub dir/a.txt" gives "sub%20dir/a.txt".
  return QString::fromLatin1(QByteArray(NativePath(Relative(path, listedFolder)).c_str()).toPercentEncoding("/"));
}

// The settings of one page, read once; align is indexed by column position from 1, so index 0 is
// never used by a real column.
struct PageOptions {
  QString folder;           // the listed folder
  bool links = false;       // HtmlHyperlinks
  bool forWeb = false;      // HtmlForWeb
  bool sizesOnly = false;   // DirSizeOnly
  bool thumbnails = false;
  int columns = 0;          // n
  // Columns plus the thumbnail column: the colspan of heading, summary and empty rows.
  int span = 0;             // N
  std::vector<QString> align;
  int nameColumn = 0, mapColumn = 0, linkColumn = 0;
};

PageOptions ReadOptions(const Listing& listing, const OutputOptions& options) {
  PageOptions o;
  o.folder = listing.folder;
  o.links = options.htmlLinks;
  o.forWeb = options.htmlForWeb;
  o.sizesOnly = listing.options.sizesOnly;
  o.thumbnails = options.htmlThumbnails && !o.sizesOnly;
  o.columns = listing.ColumnCount();
  o.span = o.columns + (o.thumbnails ? 1 : 0);
  o.align.assign(std::size_t(o.columns) + 1, QStringLiteral("right"));
  for (const ActiveColumn& c : listing.columns) {
    // Positions outside 1..columns are skipped, so they cannot index past align or name a link
    // column.
    if (c.position < 1 || c.position > o.columns) continue;
    if (c.formatMask == QLatin1String("@")) o.align[std::size_t(c.position)] = QStringLiteral("left");
    if (c.fieldName == QLatin1String("name")) o.nameColumn = c.position;
    if (c.fieldName == QLatin1String("exif_gpsgooglemapslink")) o.mapColumn = c.position;
    if (c.fieldName == QLatin1String("prop_link")) o.linkColumn = c.position;
  }
  // In a sizes-only listing the first column goes left, even over a column's own setting, and
  // unless sizesNoInfo, columns 2 to 7 go right.
  if (o.sizesOnly && o.columns >= 1) {
    o.align[1] = QStringLiteral("left");
    if (!listing.options.sizesNoInfo)
      for (int i = 2; i <= std::min(7, o.columns); ++i) o.align[std::size_t(i)] = QStringLiteral("right");
  }
  return o;
}

// The title as the listing shows the folder (undecodable bytes as U+FFFD, never "?").
QString PageTitle(const PageOptions& o) {
  if (!o.forWeb) return CellText(o.folder);
  QString t = CellText(o.folder);
  // A one-character title keeps its slash. Otherwise slashes at both ends are dropped: "/data/x/"
  // shows as "data/x", and "//" ends empty and shows as "/".
  if (t.size() > 1) {
    while (t.startsWith(QLatin1Char('/'))) t.remove(0, 1);
    while (t.endsWith(QLatin1Char('/'))) t.chop(1);
  }
  return t.isEmpty() ? QStringLiteral("/") : t;
}

QString HeadingCell(const ExportRow& row, const PageOptions& o) {
  QString t = row.text;
  // Taken before the text is made relative, so a heading shown relative still gets its link.
  const bool absolute = t.startsWith(QLatin1Char('/'));
  const QString start = CellText(o.folder);
  // The listed folder's own heading, with or without its trailing "/", becomes "./"; other
  // headings are shown relative to it.
  if (o.forWeb) t = (t == start || t + QLatin1Char('/') == start) ? QStringLiteral("./") : Relative(t, o.folder);
  const QString head = QStringLiteral("<td class=tabletitle colspan=%1>").arg(o.span);
  const QString shown = Nbsp(EscapeHtml(t));
  if (o.links && absolute) {
    // The link goes to the folder's real path; the listed folder's own heading leads to the
    // folder, not back to this page.
    const QString& folder = row.path.isEmpty() ? row.text : row.path;
    // A local page links by file address; a web page links "./" as it is, and other folders by the
    // encoded relative path of row.path, or row.text when the row has no path.
    const QString url = !o.forWeb ? FileUrl(folder) : t == QLatin1String("./") ? t : RelativeUrl(folder, o.folder);
    return head + Anchor(url, shown) + QStringLiteral("</td>");
  }
  return head + shown + QStringLiteral("</td>");
}

QString ThumbnailCell(const ExportRow& row, const PageOptions& o) {
  const QByteArray jpeg = ThumbnailJpeg(row.path);
  // A blank cell keeps the columns in line when no thumbnail could be made.
  if (jpeg.isEmpty()) return QStringLiteral("<td class='tablecell'>&nbsp;</td>");
  // The image is embedded as a base64 data address, so the page needs no image files beside it.
  const QString img = QStringLiteral("<img src='data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()) + QStringLiteral("'>");
  QString cell = QStringLiteral("<td class='thumbcell' align=right>");
  if (o.links) cell += Anchor(o.forWeb ? RelativeUrl(row.path, o.folder) : FileUrl(row.path), img);
  else cell += img;
  return cell + QStringLiteral("</td>");
}

// A cell whose value is a local path (`isPathValue`) or the name of the row's file: a link to
// the file, to the address inside an internet shortcut, or to the target of a shortcut.
QString LinkedFileCell(const QString& head, const QString& value, const QString& target, bool isPathValue,
                       int column, const PageOptions& o) {
  const QString shown = Nbsp(EscapeHtml(value));
  const QString close = QStringLiteral("</td>");
  // A name cell whose row has no file has nothing to link to.
  if (!isPathValue && target.isEmpty()) return head + shown + close;
  // A path value becomes plain text when links are off, or when it sits in the prop_link column
  // and contains ".exe"; on the web it is shown relative.
  if (isPathValue && (!o.links || (column == o.linkColumn && value.contains(QLatin1String(".exe"), Qt::CaseInsensitive))))
    return head + Nbsp(EscapeHtml(o.forWeb ? Relative(value, o.folder) : value)) + close;
  // Upper-cased, so "a.url" and "A.URL" both read as internet shortcuts.
  const QString extension = ExtensionPart(FileNamePart(target)).toUpper();
  if (extension == QLatin1String("URL")) {
    const QString address = ReadUrlShortcut(target);
    // An address that IsPlainAddress turns down is shown without a link.
    if (!IsPlainAddress(address)) return head + shown + close;
    return head + Anchor(EscapeHtml(address), shown) + close;
  }
  if (extension == QLatin1String("LNK")) {
    QString linkTarget = ResolveShortcut(target);
    // Quotes are removed before the target is checked and linked.
    linkTarget.remove(QLatin1Char('"'));
    // A shortcut that leads nowhere (or to a program) gets no link.
    if (linkTarget.isEmpty() || linkTarget.contains(QLatin1String(".exe"), Qt::CaseInsensitive)) return head + shown + close;
    return head + Anchor(FileUrl(linkTarget), shown) + close;
  }
  if (o.forWeb) {
    const QString webShown = isPathValue ? Nbsp(EscapeHtml(Relative(value, o.folder))) : shown;
    return head + Anchor(RelativeUrl(target, o.folder), webShown) + close;
  }
  return head + Anchor(FileUrl(target), shown) + close;
}

// Blanks at the ends of a value are its own (a name " a"): kept in sight, where a browser would
// drop them.
QString KeptEnds(const QString& escaped) {
  qsizetype a = 0, b = escaped.size();
  while (a < b && escaped[a] == u' ') ++a;
  while (b > a && escaped[b - 1] == u' ') --b;
  if (a == 0 && b == escaped.size()) return escaped;
  QString out;
  for (qsizetype i = 0; i < a; ++i) out += QLatin1String("&nbsp;");
  out += QStringView(escaped).mid(a, b - a);
  for (qsizetype i = b; i < escaped.size(); ++i) out += QLatin1String("&nbsp;");
  return out;
}

QString EntryCell(const ExportRow& row, QStringView field, int column, const PageOptions& o) {
  QString prefix;
  QString value;
  if (column == 1 && o.sizesOnly) {
    // In a sizes-only listing the first column is read with its leading blanks, which become
    // &nbsp; ahead of the value, outside any link.
    const QStringView kept = row.Value(field, column - 1, true);
    int blanks = 0;
    while (blanks < kept.size() && kept[blanks] == QLatin1Char(' ')) ++blanks;
    for (int i = 0; i < blanks; ++i) prefix += QLatin1String("&nbsp;");
    value = kept.mid(blanks).toString();
  } else {
    value = row.Value(field, column - 1).toString();
  }
  // By length: a 150-character value gets tablecell_100, a 250-character one tablecell_200.
  const QString cls = value.size() >= 200 ? QStringLiteral("tablecell_200")
                      : value.size() >= 100 ? QStringLiteral("tablecell_100")
                                            : QStringLiteral("tablecell");
  // A column beyond align falls back to left.
  const QString align = column < int(o.align.size()) ? o.align[std::size_t(column)] : QStringLiteral("left");
  const QString start = QStringLiteral("<td class=") + cls + QStringLiteral(" align=") + align + QLatin1Char('>');
  const QString head = start + prefix;
  const QString close = QStringLiteral("</td>");
  // A value that starts with "/" is a local path, linked through the real path RealPathOf gives.
  if (value.startsWith(QLatin1Char('/'))) return LinkedFileCell(head, value, RealPathOf(value, row), true, column, o);
  if (value.left(10).contains(QLatin1String("://"))) {
    if (o.links) return head + Anchor(EscapeHtml(QString::fromLatin1(QUrl(value).toEncoded())), Nbsp(EscapeHtml(value))) + close;
    return head + Nbsp(EscapeHtml(value)) + close;
  }
  if (o.links && column == o.mapColumn) {
    // The map column is linked only when it holds "://", and it is written without the sizes-only
    // prefix.
    if (value.contains(QLatin1String("://"))) return start + Anchor(EscapeHtml(value), EscapeHtml(value)) + close;
    return start + EscapeHtml(value) + close;
  }
  if (o.links && column == o.nameColumn) return LinkedFileCell(head, value, row.path, false, column, o);
  return head + KeptEnds(EscapeHtml(value)) + close;
}

void WriteRow(OutputFile& file, const ExportRow& row, const PageOptions& o) {
  if (row.marker == QLatin1String("T")) {
    file.WriteLine(QStringLiteral("<tr class=tableheader>"));
    // An empty cell above the thumbnail column keeps the header in line.
    if (o.thumbnails) file.WriteLine(QStringLiteral("<td class=tablecell>&nbsp;</td>"));
    const QStringList fields = row.text.split(QLatin1Char('\t'));
    for (int i = 0; i < o.columns; ++i)
      file.WriteLine(QStringLiteral("<td class=tablecell>") + EscapeHtml(fields.value(i).trimmed()) + QStringLiteral("</td>"));
    file.WriteLine(QStringLiteral("</tr>"));
    return;
  }
  file.WriteLine(QStringLiteral("<tr class=tablerow>"));
  if (row.marker == QLatin1String("Z")) {
    file.WriteLine(HeadingCell(row, o));
  } else if (row.marker == QLatin1String("S") || row.marker == QLatin1String("X")) {
    file.WriteLine(QStringLiteral("<td class=tablesummary colspan=%1>").arg(o.span) + Nbsp(EscapeHtml(row.text)) +
                   QStringLiteral("</td>"));
  } else if (row.text.isEmpty()) {
    file.WriteLine(QStringLiteral("<td class=tablerow colspan=%1></td>").arg(o.span));
  } else {
    if (o.thumbnails) file.WriteLine(ThumbnailCell(row, o));
    const QStringView text(row.text);
    qsizetype from = 0;
    for (int i = 1; i <= o.columns; ++i) {
      // Walks the tab-separated fields without copying them. After the last field, from is -1 and
      // the later columns get empty fields: "a\tb" with three columns gives "a", "b" and "".
      const qsizetype tab = from < 0 ? -1 : row.text.indexOf(QLatin1Char('\t'), from);
      const QStringView field = from < 0 ? QStringView() : text.mid(from, tab < 0 ? -1 : tab - from);
      file.WriteLine(EntryCell(row, field, i, o));
      from = tab < 0 ? -1 : tab + 1;
    }
  }
  file.WriteLine(QStringLiteral("</tr>"));
}

// The page around the table: what the template has before its TABLE line and after it. A
// template without that line gets the table before its "</body>", else at its end.
void SplitTemplate(const QString& page, QString& before, QString& after) {
  const qsizetype start = page.indexOf(Marker);
  if (start >= 0) {
    before = page.left(start);
    // The rest resumes after "-->" and one line break (CRLF or LF), so the marker line leaves no
    // blank line. An unclosed marker drops the rest of the template.
    qsizetype end = page.indexOf(QLatin1String("-->"), start);
    end = end < 0 ? page.size() : end + 3;
    if (page.mid(end, 2) == QLatin1String("\r\n")) end += 2;
    else if (page.mid(end, 1) == QLatin1String("\n")) end += 1;
    after = page.mid(end);
    return;
  }
  // The last "</body>", in any letter case.
  const qsizetype body = page.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
  before = body >= 0 ? page.left(body) : page;
  after = body >= 0 ? page.mid(body) : QString();
}

}  // namespace

QString EscapeHtml(const QString& text) { return EscapeMarkup(text, Markup::Html); }

QString FileUrl(const QString& path) {
  // The file system's own bytes, so names that are not UTF-8 still lead to their file.
  return QStringLiteral("file://") + QString::fromLatin1(QByteArray(NativePath(path).c_str()).toPercentEncoding("/"));
}

bool ExportHtml(const OutputOptions& outputOptions, int noAsk) {
  const QString& target = outputOptions.target;
  OutputFile file(target);
  // When BeginExport fails, nothing of the page is written.
  if (!BeginExport(outputOptions.listing.get(), target, noAsk, &file)) return false;
  const PageOptions options = ReadOptions(*outputOptions.listing, outputOptions);
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Percent(count, options.thumbnails ? 10 : 5000);

  QString before, after;
  SplitTemplate(outputOptions.htmlOwnTemplate ? HtmlTemplateText : DefaultHtmlTemplate, before, after);
  file.Write(before);
  // The title follows the template's part before the table, so it lands wherever the marker
  // stands.
  file.WriteLine(QStringLiteral("<title>") + EscapeHtml(PageTitle(options)) + QStringLiteral("</title>"));
  file.WriteLine(QStringLiteral("<table cellspacing=1 cellpadding=2 class=tableframe>"));

  ForEachListRow(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path, progress,
                 [&](const ExportRow& row) { WriteRow(file, row, options); });
  file.WriteLine(QStringLiteral("</table>"));
  file.Write(after);
  const bool written = EndExport(target, file, progress);
  // The written file is shown only when the export succeeded, noAsk is 0 and a window is set.
  if (written && noAsk == 0 && outputOptions.window) outputOptions.window->ShowWrittenFile(target, T(Text::TXT00046));
  return written;
}
