/*
 * Writes the DOCS and EMAIL columns of one document file. Once per run, PrepareDocumentColumns
 * keeps the chosen rows of DocColumns as docSlots and records whether the readability row is among
 * them. For each file, FillDocumentColumns resets DocumentValues and runs the single reader that
 * the extension selects. It then copies the title and the page counts into ContentValues and
 * writes each chosen slot through Cell, which cuts or aligns the text according to the row's
 * DocForm. The readers pass their results only through DocumentValues and ContentValues.
 */
#include "engine/document_block.h"

#include <sys/stat.h>

#include "base/formatting.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/html_title.h"
#include "engine/mail_columns.h"
#include "engine/office_columns.h"
#include "engine/pdf_columns.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "engine/version_info.h"

namespace {

// How a column writes its value.
enum class DocForm { Word, WordQuotes, List, Count, Measure, Short, Date, Time, Plain };

// Each row sets exactly one of text and date, except DOCS Readability, which sets neither and
// takes its value from ContentValues.readability.
struct DocColumn {
  const char* identifier;
  DocForm form;
  QString DocumentValuesRecord::*text;  // null for the dates and the readability
  date64 DocumentValuesRecord::*date;
};

using R = DocumentValuesRecord;
// In the order the block writes them.
const DocColumn DocColumns[] = {
    {"DOCS Title", DocForm::Word, &R::title, nullptr},
    {"DOCS Subject", DocForm::Word, &R::subject, nullptr},
    {"DOCS Keywords", DocForm::List, &R::keywords, nullptr},
    {"DOCS Categories", DocForm::List, &R::categories, nullptr},
    {"DOCS Comments", DocForm::Word, &R::comments, nullptr},
    {"DOCS Author", DocForm::List, &R::author, nullptr},
    {"DOCS Manager", DocForm::Word, &R::manager, nullptr},
    {"DOCS Company", DocForm::Word, &R::company, nullptr},
    {"DOCS Status", DocForm::Word, &R::status, nullptr},
    {"DOCS Pages", DocForm::Count, &R::pages, nullptr},
    {"DOCS Words", DocForm::Count, &R::words, nullptr},
    {"DOCS Characters", DocForm::Count, &R::characters, nullptr},
    {"DOCS Lines", DocForm::Count, &R::lines, nullptr},
    {"DOCS PageFormat", DocForm::Plain, &R::pageFormat, nullptr},
    {"DOCS PageWidthCM", DocForm::Measure, &R::widthCm, nullptr},
    {"DOCS PageWidthINCH", DocForm::Measure, &R::widthInch, nullptr},
    {"DOCS PageHeightCM", DocForm::Measure, &R::heightCm, nullptr},
    {"DOCS PageHeightINCH", DocForm::Measure, &R::heightInch, nullptr},
    {"DOCS DateCreated", DocForm::Date, nullptr, &R::created},
    {"DOCS TimeCreated", DocForm::Time, nullptr, &R::created},
    {"DOCS DateModified", DocForm::Date, nullptr, &R::modified},
    {"DOCS TimeModified", DocForm::Time, nullptr, &R::modified},
    {"DOCS TotalEditingTime", DocForm::Count, &R::editingTime, nullptr},
    {"DOCS ModifiedBy", DocForm::Word, &R::modifiedBy, nullptr},
    {"DOCS Revision", DocForm::Word, &R::revision, nullptr},
    {"DOCS Readability", DocForm::Short, nullptr, nullptr},
    {"DOCS Encryption", DocForm::Short, &R::encryption, nullptr},
    {"DOCS Software", DocForm::Word, &R::software, nullptr},
    {"DOCS Version", DocForm::Word, &R::version, nullptr},
    {"EMAIL From", DocForm::WordQuotes, &R::mailFrom, nullptr},
    {"EMAIL To", DocForm::WordQuotes, &R::mailTo, nullptr},
    {"EMAIL Subject", DocForm::Word, &R::mailSubject, nullptr},
    {"EMAIL Date", DocForm::Word, &R::mailDate, nullptr},
};

using DocSlot = ColumnSlot<DocColumn>;
std::vector<DocSlot> docSlots;
bool readabilityWanted = false;

// Count trims the value and right-aligns it in the width, and Measure localizes the decimal point
// first. Plain values pass through unchanged. Date and Time rows never reach this function,
// because FillDocumentColumns writes them itself.
QString Cell(const DocSlot& s, const QString& value) {
  switch (s.row->form) {
    case DocForm::Word: return CutTextAtWord(value, s.width, CutMark);
    case DocForm::WordQuotes: return CutTextAtWord(value, s.width, QChar(u'"'));
    case DocForm::List: return CutTextAtWord(ListText(value), s.width, CutMark);
    case DocForm::Count: return RightAligned(value.trimmed(), s.width);
    case DocForm::Measure: return RightAligned(LocalizeDecimalPoint(value), s.width);
    case DocForm::Short: return CutText(value, s.width);
    default: return value;
  }
}

// Runs the reader of the file's kind (the extension decides; the first match wins).
void RunReader(const QString& folderPath, const FileEntry& entry, const QString& extensionText) {
  const QString path = folderPath + entry.name;
  // Strips the surrounding slashes: "/pdf/" becomes "pdf".
  const QString ext = extensionText.mid(1, extensionText.size() - 2);
  auto in = [&extensionText](const char* list) { return QLatin1StringView(list).contains(extensionText); };
  // The first test that matches wins. An extension that matches none leaves DocumentValues as step
  // 1 cleared them.
  if (in("/exe/dll/")) ReadExecutableDocument(folderPath, entry.name, entry);
  else if (in("/htm/html/")) DocumentValues.title = ReadHtmlTitle(path);
  else if (ext == QLatin1String("pdf")) ReadPdfDocument(path, readabilityWanted);
  else if (in("/docx/docm/docb/dotx/dotm/")) ReadWordPackage(path);
  else if (in("/xlsx/xlsm/xlsb/xltx/xltm/")) ReadSpreadsheetPackage(path);
  else if (in("/pptx/pptm/potx/potm/")) ReadPresentationPackage(path);
  else if (in("/doc/xls/ppt/")) ReadLegacyOfficeFile(folderPath, entry.name);
  else if (ext.startsWith(QLatin1String("od"))) ReadOpenDocumentPackage(path, ext);
  else if (ext == QLatin1String("eml")) ReadMailDocument(path, false);
  else if (ext == QLatin1String("msg")) ReadMailDocument(path, true);
}

}  // namespace

void PrepareDocumentColumns() {
  docSlots = ChosenColumns(DocColumns);
  readabilityWanted = false;
  // DOCS Readability is the only row with the Short form and no text member, so this finds whether
  // it was chosen.
  for (const DocSlot& s : docSlots)
    if (s.row->form == DocForm::Short && !s.row->text) readabilityWanted = true;
  // Legacy office files and programs are read whatever document columns are chosen.
  if (DocumentDataWanted) ExifToolAskOnly(LegacyOfficeToolTags() + ExecutableToolTags(), ExifToolFiles::Documents);
}

bool DocumentReadabilityWanted() { return readabilityWanted; }

void FillDocumentColumns(const QString& folderPath, const FileEntry& entry, const QString& extensionText,
                         RowCells& cells) {
  // 1. Every value empty; the unit word stays for a reader that sets none.
  const QString unitLabel = DocumentValues.unitLabel;
  // Resetting the record would also clear the unit word, so it is saved above and put back here
  // for readers that set none.
  DocumentValues = DocumentValuesRecord();
  DocumentValues.unitLabel = unitLabel;

  // 2. The reader, for regular files only: a FIFO would hold a tool for good.
  struct stat st{};
  // stat follows links, so a link to a regular file is read, while a link to anything else is
  // skipped.
  if (::stat(ReachablePath(folderPath + entry.name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    RunReader(folderPath, entry, extensionText);

  // 3. Content values for the combined columns.
  const DocumentValuesRecord& v = DocumentValues;
  // An empty title leaves contentTitle as it was.
  if (!v.title.isEmpty()) ContentValues.contentTitle = v.title;
  if (!v.pages.isEmpty()) {
    // With unitLabel "Pages", the values 3, 1000 and 5800 give "3 Pages, 1000 Words, 5800 Chars".
    // Words and characters are shown only when there is a page count.
    ContentValues.dimensionText = v.pages + u' ' + v.unitLabel;
    if (!v.words.isEmpty()) ContentValues.dimensionText += QStringLiteral(", ") + v.words + QStringLiteral(" Words");
    if (!v.characters.isEmpty())
      ContentValues.dimensionText += QStringLiteral(", ") + v.characters + QStringLiteral(" Chars");
  }

  // 4. The chosen columns that have a value.
  for (const DocSlot& s : docSlots) {
    // A cell is assigned only when there is a value; otherwise it keeps what it already held.
    QString& cell = cells.Text(s.position);
    if (s.row->date) {
      const date64 d = v.*s.row->date;
      // A date of zero or below counts as no date.
      if (d <= 0) continue;
      cell = s.row->form == DocForm::Date ? ListingDateText(d) : ListingTimeText(d);
      continue;
    }
    // The readability row has no text member, so it takes the value that the PDF reader left in
    // ContentValues.
    const QString value = s.row->text ? v.*s.row->text : ContentValues.readability;
    if (!value.isEmpty()) cell = Cell(s, value);
  }
}
