/*
 * Fills the shared DocumentValues record with a document's properties, taken from three sources:
 * the XML entries of Office Open XML packages, meta.xml and styles.xml of OpenDocument packages,
 * and, for legacy Office files, the shell's detail columns plus the image-metadata tool's FlashPix
 * summary. For the XML kinds, ChildWalk runs a table of WalkRow entries over an element's
 * children, and each matching row's setter (Into, TakeSecurity or a date lambda) writes one field.
 * ReadCoreProperties is shared by the Word, spreadsheet and presentation readers. Dates go through
 * PackageDate, which turns UTC text into a local date, and page sizes go through ApplyInches and a
 * paper-format name. The legacy reader picks shell detail numbers by VersionRange of
 * WindowsVersionCode, and LegacyOfficeToolTags lists the same details and summary tags.
 */
#include "engine/office_columns.h"

#include <QRegularExpression>
#include <functional>
#include <initializer_list>

#include "base/formatting.h"
#include "base/system_values.h"
#include "common/paths.h"
#include "common/xml_tree.h"
#include "common/zip_entries.h"
#include "engine/cell_text.h"
#include "engine/exiftool.h"
#include "engine/pdf_columns.h"
#include "engine/state.h"
#include "platform/com/comate.h"
#include "platform/com/shell_details.h"

namespace {

using Field = QString DocumentValuesRecord::*;

// One row of a child walk: the element name as written, and what its element gives.
struct WalkRow {
  // Compared exactly with the element name as written, prefix included, so "dc:title" never
  // matches a plain "title".
  const char* name;
  // Receives the tree and the index of the matching child element.
  std::function<void(const XmlTree&, int)> take;
};

// The element's text into a field.
std::function<void(const XmlTree&, int)> Into(Field field) {
  // The field is a pointer to a QString member, so one helper serves every text field; each match
  // overwrites, so a repeated element leaves its last text.
  return [field](const XmlTree& t, int e) { DocumentValues.*field = t.Text(e); };
}

// DocSecurity: "no" for 0, "yes" for any protection.
void TakeSecurity(const XmlTree& t, int e) {
  // Only the exact text "0" reads as "no"; any other text, an empty one included, reads as "yes".
  DocumentValues.encryption = t.Text(e) == QLatin1String("0") ? QStringLiteral("no") : QStringLiteral("yes");
}

// The children of `element` that are elements, each matched against the rows in order; the
// first row whose name is the element's name (prefix and case as written) takes it.
void ChildWalk(const XmlTree& tree, int element, std::initializer_list<WalkRow> rows) {
  const int count = tree.ChildCount(element);
  // Children are numbered from 1 to the count, inclusive.
  for (int i = 1; i <= count; ++i) {
    const int child = tree.Child(element, i);
    if (!tree.IsElement(child)) continue;
    const QString name = tree.Name(child);
    // The break stops at the first row that matches; a child matching no row is skipped.
    for (const WalkRow& row : rows)
      if (name == QLatin1String(row.name)) {
        row.take(tree, child);
        break;
      }
  }
}

// The entry `name` of the package parsed into `tree`; false when it is missing, empty, not
// well-formed or without a root element.
bool ReadEntry(const QString& path, const QString& name, XmlTree& tree) {
  const QByteArray data = ReadPackEntry(path, 0, name);
  // An empty or missing entry returns false before Parse is called.
  return !data.isEmpty() && tree.Parse(data);
}

double LeadingNumber(const QString& text) {
  // Takes an optional sign and a decimal number ahead of any unit: "21.59cm" gives 21.59, ".5in"
  // gives 0.5, and a text with no leading number gives 0.
  static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

QString OneDecimal(double value) { return PlainNumberText(value, 1); }

void TakePackageDate(date64& field, const QString& text, int length, const QString& mask) {
  const date64 d = PackageDate(text, length, mask);
  // Only a positive date overwrites, so a date the mask rejects keeps what the field held.
  if (d > 0) field = d;
}

// The core properties, the same for the three Office Open XML kinds.
void ReadCoreProperties(const QString& path) {
  XmlTree t;
  if (!ReadEntry(path, QStringLiteral("docProps\\core.xml"), t)) return;
  // Twenty characters is the width of this masked form, which PackageDate cuts the text to.
  const QString mask = QStringLiteral("%yyyy-%mm-%ddT%hh:%ii:%ssZ");
  // Builds a row setter for a date field, binding the field and the mask.
  auto date = [mask](date64 DocumentValuesRecord::*field) {
    return [field, mask](const XmlTree& tree, int e) {
      TakePackageDate(DocumentValues.*field, tree.Text(e), 20, mask);
    };
  };
  ChildWalk(t, t.Root(),
            {{"dc:title", Into(&DocumentValuesRecord::title)},
             {"dc:subject", Into(&DocumentValuesRecord::subject)},
             {"cp:keywords", Into(&DocumentValuesRecord::keywords)},
             {"cp:category", Into(&DocumentValuesRecord::categories)},
             {"dc:description", Into(&DocumentValuesRecord::comments)},
             {"dc:creator", Into(&DocumentValuesRecord::author)},
             {"dcterms:created", date(&DocumentValuesRecord::created)},
             {"dcterms:modified", date(&DocumentValuesRecord::modified)},
             {"cp:lastModifiedBy", Into(&DocumentValuesRecord::modifiedBy)},
             {"cp:revision", Into(&DocumentValuesRecord::revision)},
             {"cp:contentStatus", Into(&DocumentValuesRecord::status)}});
}

// Measures from a width and a height in inches.
void ApplyInches(double widthInch, double heightInch) {
  DocumentValues.widthInch = OneDecimal(widthInch);
  DocumentValues.heightInch = OneDecimal(heightInch);
  // 2.54 cm to the inch: 8.5 by 11 inches gives 21.6 by 27.9 cm at one decimal.
  DocumentValues.widthCm = OneDecimal(widthInch * 2.54);
  DocumentValues.heightCm = OneDecimal(heightInch * 2.54);
}

// Detail numbers of the shell by WindowsVersionCode range (104 and up, 103, 101-102, 100,
// 80-99, 70-79); below 70 none is read.
int VersionRange(int code) {
  // The first threshold the code reaches gives the index into the detail arrays: code 102 passes
  // 104 and 103 and stops at 101, giving index 2.
  static constexpr int thresholds[6] = {104, 103, 101, 100, 80, 70};
  for (int i = 0; i < 6; ++i)
    if (code >= thresholds[i]) return i;
  // Below 70 only the detail numbers that do not move are read.
  return -1;
}

// The details a legacy office file is read for: the same number at every version, and those
// that move with it (by VersionRange).
constexpr int KeywordsDetail = 18, AuthorDetail = 20, TitleDetail = 21, SubjectDetail = 22, CategoryDetail = 23,
              CommentsDetail = 24, CompanyDetail = 33;
// Each array is indexed by VersionRange, so its six entries follow the threshold order 104, 103,
// 101, 100, 80, 70.
constexpr int CreatedDetails[6] = {152, 153, 147, 145, 144, 143};
constexpr int ModifiedDetails[6] = {154, 155, 149, 147, 146, 145};
constexpr int SoftwareDetails[6] = {42, 43, 37, 35, 35, 35};
constexpr int StatusDetails[6] = {134, 135, 129, 127, 126, 126};
constexpr int PageDetails[6] = {157, 158, 152, 150, 149, 148};
constexpr int SlideDetails[6] = {158, 159, 153, 151, 150, 149};
constexpr int WordDetails[6] = {160, 161, 155, 153, 152, 151};
// The compound file's own summary.
constexpr char ModifiedByTag[] = "[FlashPix] LastModifiedBy", RevisionTag[] = "[FlashPix] RevisionNumber",
               CharactersTag[] = "[FlashPix] Characters", SecurityTag[] = "[FlashPix] Security",
               ManagerTag[] = "[FlashPix] Manager";
// These are read from the tool for every legacy file, whatever the shell gives.
constexpr const char* SummaryTags[] = {ModifiedByTag, RevisionTag, CharactersTag, SecurityTag, ManagerTag};

}  // namespace

QStringList LegacyOfficeToolTags() {
  // The fixed details always go in; the moving ones only when the version falls in a range.
  QList<int> details{KeywordsDetail, AuthorDetail, TitleDetail, SubjectDetail, CategoryDetail, CommentsDetail, CompanyDetail};
  if (const int range = VersionRange(WindowsVersionCode); range >= 0)
    for (const int* numbers : {CreatedDetails, ModifiedDetails, SoftwareDetails, StatusDetails, PageDetails,
                               SlideDetails, WordDetails})
      details << numbers[range];
  QStringList tags;
  // Each detail number adds what ShellDetailTags gives for it, then the five summary tags follow.
  for (int number : details) tags << ShellDetailTags(number);
  for (const char* tag : SummaryTags) tags << QLatin1String(tag);
  return tags;
}

date64 PackageDate(const QString& text, int length, const QString& mask) {
  // Only the first `length` characters go to the parser, so anything past the masked form is cut
  // off.
  const date64 utc = ParseDate64(mask, text.left(length));
  // A text the mask rejects reads as 0 (or -1): no date, never the first moment of 1601.
  if (utc <= 0) return 0;
  const date64 local = FileSecondsToLocalDate(utc);
  // A failed conversion to local time also gives 0.
  return local > 0 ? local : 0;
}

void ApplyTwipPageSize(const QString& widthTwips, const QString& heightTwips) {
  // 1440 twips to the inch: w:w 12240 and w:h 15840 give 8.5 by 11 inches.
  ApplyInches(LeadingNumber(widthTwips) / 1440.0, LeadingNumber(heightTwips) / 1440.0);
  // The paper name is judged from the one-decimal centimetre texts ApplyInches just wrote.
  DocumentValues.pageFormat = PaperFormatName(DocumentValues.widthCm, DocumentValues.heightCm);
}

void ReadWordPackage(const QString& path) {
  // The label is set before anything is read, so it stands even when no entry can be read.
  DocumentValues.unitLabel = QStringLiteral("Pages");
  ReadCoreProperties(path);
  XmlTree app;
  // Without app.xml the core properties and the page size are still read.
  if (ReadEntry(path, QStringLiteral("docProps\\app.xml"), app))
    ChildWalk(app, app.Root(),
              {{"Pages", Into(&DocumentValuesRecord::pages)},
               {"Words", Into(&DocumentValuesRecord::words)},
               {"Characters", Into(&DocumentValuesRecord::characters)},
               {"Lines", Into(&DocumentValuesRecord::lines)},
               {"DocSecurity", TakeSecurity},
               {"Application", Into(&DocumentValuesRecord::software)},
               {"AppVersion", Into(&DocumentValuesRecord::version)},
               {"Company", Into(&DocumentValuesRecord::company)},
               {"Manager", Into(&DocumentValuesRecord::manager)},
               {"TotalTime", Into(&DocumentValuesRecord::editingTime)}});
  // The body's own section gives the page; read as a stream, the body needs no tree.
  const QByteArray body = ReadPackEntry(path, 0, QStringLiteral("word\\document.xml"));
  QHash<QString, QString> size;
  // Only the first w:pgSz directly under the body's sectPr counts; its attributes are keyed with
  // their prefix.
  if (!body.isEmpty() && XmlFindFirstPath(body, QStringLiteral("w:body/w:sectPr/w:pgSz"), &size))
    ApplyTwipPageSize(size.value(QStringLiteral("w:w")), size.value(QStringLiteral("w:h")));
}

void ReadSpreadsheetPackage(const QString& path) {
  DocumentValues.unitLabel = QStringLiteral("Sheets");
  ReadCoreProperties(path);
  XmlTree app;
  if (ReadEntry(path, QStringLiteral("docProps\\app.xml"), app))
    ChildWalk(app, app.Root(),
              {{"TitlesOfParts",
                [](const XmlTree& t, int e) {
                  // The vector of the titles tells how many there are.
                  const int first = t.Child(e, 1);
                  // The vector's size attribute gives the count; the workbook read below replaces
                  // it when it finds sheets.
                  if (t.IsElement(first)) DocumentValues.pages = t.Attribute(first, QStringLiteral("size"));
                }},
               {"DocSecurity", TakeSecurity},
               {"Application", Into(&DocumentValuesRecord::software)},
               {"AppVersion", Into(&DocumentValuesRecord::version)},
               {"Company", Into(&DocumentValuesRecord::company)},
               {"Manager", Into(&DocumentValuesRecord::manager)}});
  XmlTree book;
  if (ReadEntry(path, QStringLiteral("xl\\workbook.xml"), book)) {
    int sheets = 0;
    // Counts the sheet children of the workbook's sheets element.
    const int list = book.FindPath(book.Root(), QStringLiteral("sheets"));
    for (int i = 1; i <= book.ChildCount(list); ++i) {
      const int child = book.Child(list, i);
      if (book.IsElement(child) && book.Name(child) == QLatin1String("sheet")) ++sheets;
    }
    // A workbook with no sheet elements keeps the count from app.xml.
    if (sheets > 0) DocumentValues.pages = QString::number(sheets);
  }
}

void ReadPresentationPackage(const QString& path) {
  DocumentValues.unitLabel = QStringLiteral("Slides");
  ReadCoreProperties(path);
  XmlTree app;
  if (ReadEntry(path, QStringLiteral("docProps\\app.xml"), app))
    ChildWalk(app, app.Root(),
              {{"Slides", Into(&DocumentValuesRecord::pages)},
               {"Words", Into(&DocumentValuesRecord::words)},
               {"Application", Into(&DocumentValuesRecord::software)},
               {"AppVersion", Into(&DocumentValuesRecord::version)},
               {"Company", Into(&DocumentValuesRecord::company)},
               {"Manager", Into(&DocumentValuesRecord::manager)}});
}

void ReadOpenDocumentPackage(const QString& path, const QString& extension) {
  // The third letter picks the kind: "ods" gives Sheets, "odp" and "odg" give Slides, and "odt",
  // any other letter or an extension shorter than three gives Pages.
  const QChar kind = extension.size() > 2 ? extension[2] : QChar();
  DocumentValues.unitLabel = kind == u's'                ? QStringLiteral("Sheets")
                             : kind == u'p' || kind == u'g' ? QStringLiteral("Slides")
                                                          : QStringLiteral("Pages");
  XmlTree meta;
  if (ReadEntry(path, QStringLiteral("meta.xml"), meta)) {
    const int node = meta.FindPath(meta.Root(), QStringLiteral("office:meta"));
    // No trailing zone in this mask, and 19 characters is its width.
    const QString mask = QStringLiteral("%yyyy-%mm-%ddT%hh:%ii:%ss");
    auto date = [mask](date64 DocumentValuesRecord::*field) {
      return [field, mask](const XmlTree& t, int e) { TakePackageDate(DocumentValues.*field, t.Text(e), 19, mask); };
    };
    // Without an office:meta element no values are taken, but keywords are still trimmed below.
    if (node >= 0)
      ChildWalk(meta, node,
                {{"dc:title", Into(&DocumentValuesRecord::title)},
                 {"dc:subject", Into(&DocumentValuesRecord::subject)},
                 {"dc:description", Into(&DocumentValuesRecord::comments)},
                 {"meta:initial-creator", Into(&DocumentValuesRecord::author)},
                 {"dc:creator", Into(&DocumentValuesRecord::modifiedBy)},
                 {"meta:editing-cycles", Into(&DocumentValuesRecord::revision)},
                 {"meta:generator",
                  [](const XmlTree& t, int e) {
                    // "LibreOffice/7.3.7.2$Windows_X86_64 ...": program / version, before any "$".
                    const QString generator = t.Text(e).section(u'$', 0, 0);
                    DocumentValues.software = generator.section(u'/', 0, 0);
                    // A generator without "/" leaves the version empty.
                    DocumentValues.version = generator.section(u'/', 1, 1);
                  }},
                 {"meta:creation-date", date(&DocumentValuesRecord::created)},
                 {"dc:date", date(&DocumentValuesRecord::modified)},
                 {"meta:keyword",
                  [](const XmlTree& t, int e) { DocumentValues.keywords += t.Text(e).trimmed() + u' '; }},
                 {"meta:document-statistic", [](const XmlTree& t, int e) {
                    // Depends on the label set above: spreadsheets count tables, and every other
                    // kind, slides included, counts pages.
                    DocumentValues.pages = t.Attribute(e, DocumentValues.unitLabel == QLatin1String("Sheets")
                                                              ? QStringLiteral("meta:table-count")
                                                              : QStringLiteral("meta:page-count"));
                    DocumentValues.words = t.Attribute(e, QStringLiteral("meta:word-count"));
                    DocumentValues.characters = t.Attribute(e, QStringLiteral("meta:character-count"));
                  }}});
  }
  DocumentValues.keywords = DocumentValues.keywords.trimmed();
  // Only text documents are read for a page size.
  if (extension != QLatin1String("odt")) return;
  XmlTree styles;
  if (!ReadEntry(path, QStringLiteral("styles.xml"), styles)) return;
  const int layout = styles.FindPath(
      styles.Root(), QStringLiteral("office:automatic-styles/style:page-layout/style:page-layout-properties"));
  if (layout < 0) return;
  const QString w = styles.Attribute(layout, QStringLiteral("fo:page-width"));
  const QString h = styles.Attribute(layout, QStringLiteral("fo:page-height"));
  // The unit is judged from the height's last two letters: "27.94cm" gives "cm"; any other unit
  // leaves the measures as they were, though the paper name is still worked out from them.
  const QString unit = h.right(2).toLower();
  if (unit == QLatin1String("in")) ApplyInches(LeadingNumber(w), LeadingNumber(h));
  else if (unit == QLatin1String("cm")) ApplyInches(LeadingNumber(w) / 2.54, LeadingNumber(h) / 2.54);
  DocumentValues.pageFormat = PaperFormatName(DocumentValues.widthCm, DocumentValues.heightCm);
}

void ReadLegacyOfficeFile(const QString& folder, const QString& name) {
  // Cleared first, so a file the shell cannot give keeps no label from an earlier file.
  DocumentValues.unitLabel.clear();
  QString slides;
  const int range = VersionRange(WindowsVersionCode);
  COMateObject* shell = ComCreateObject(QStringLiteral("Shell.Application"), 0, 1);
  COMateObject *space = nullptr, *items = nullptr, *item = nullptr;
  if (shell) space = shell->ReadObject(QStringLiteral("NameSpace('") + EscapeForComate(folder) + QStringLiteral("')"));
  if (space) items = space->ReadObject(QStringLiteral("Items"));
  // ParseName is asked of the folder object, and only once Items could be read.
  if (items) item = space->ReadObject(QStringLiteral("ParseName('") + EscapeForComate(name) + QStringLiteral("')"));
  if (item) {
    // Asks the folder for GetDetailsOf of the item and one detail column, as text.
    auto detail = [&](int number) {
      return space->ReadString(QStringLiteral("GetDetailsOf(") + item->AsArgument() + QStringLiteral(", ") +
                               QString::number(number) + u')');
    };
    DocumentValues.keywords = detail(KeywordsDetail);
    DocumentValues.author = detail(AuthorDetail);
    DocumentValues.title = detail(TitleDetail);
    DocumentValues.subject = detail(SubjectDetail);
    DocumentValues.categories = detail(CategoryDetail);
    DocumentValues.comments = detail(CommentsDetail);
    DocumentValues.company = detail(CompanyDetail);
    if (range >= 0) {
      const date64 c = ParseDateTimeText(detail(CreatedDetails[range]));
      const date64 m = ParseDateTimeText(detail(ModifiedDetails[range]));
      // Only a date the text yields (positive) overwrites the field.
      if (c > 0) DocumentValues.created = c;
      if (m > 0) DocumentValues.modified = m;
      DocumentValues.software = detail(SoftwareDetails[range]);
      DocumentValues.status = detail(StatusDetails[range]);
      DocumentValues.pages = detail(PageDetails[range]);
      slides = detail(SlideDetails[range]);
      DocumentValues.words = detail(WordDetails[range]);
    }
    // The program that wrote the file tells its kind.
    const QString& program = DocumentValues.software;
    // Every file Word, Excel or PowerPoint wrote gets this same version text.
    const QString versions = QStringLiteral("7.0 - 11.0");
    if (program.contains(QLatin1String("Word"))) {
      DocumentValues.unitLabel = QStringLiteral("Pages");
      DocumentValues.version = versions;
    } else if (program.contains(QLatin1String("Excel"))) {
      DocumentValues.unitLabel = QStringLiteral("Sheets");
      DocumentValues.version = versions;
    } else if (program.contains(QLatin1String("PowerPoint"))) {
      DocumentValues.unitLabel = QStringLiteral("Slides");
      DocumentValues.version = versions;
      // PowerPoint's slide count, read earlier, goes into pages.
      DocumentValues.pages = slides;
    } else {
      // Written by another program (an office suite's export): the file's own kind tells.
      const QString extension = ColumnExtension(name).toLower();
      if (extension == QLatin1String("xls")) {
        DocumentValues.unitLabel = QStringLiteral("Sheets");
      } else if (extension == QLatin1String("ppt")) {
        DocumentValues.unitLabel = QStringLiteral("Slides");
        DocumentValues.pages = slides;
      } else {
        DocumentValues.unitLabel = QStringLiteral("Pages");
      }
    }
  }
  // Releases in the reverse order of acquisition, and only the objects actually obtained.
  for (COMateObject* o : {item, items, space, shell})
    if (o) o->Release();

  // The compound file's own summary, whether the shell gave anything or not.
  const QString path = folder + name;
  auto summary = [&path](const char* tag) { return ExifToolTag(path, QLatin1String(tag)); };
  DocumentValues.modifiedBy = summary(ModifiedByTag);
  DocumentValues.revision = summary(RevisionTag);
  DocumentValues.characters = summary(CharactersTag);
  const QString security = summary(SecurityTag);
  // An empty security text or "None" reads as "no"; any other text reads as "yes".
  DocumentValues.encryption =
      security.isEmpty() || security == QLatin1String("None") ? QStringLiteral("no") : QStringLiteral("yes");
  DocumentValues.manager = summary(ManagerTag);
}
