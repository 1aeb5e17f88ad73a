/*
 * Fills the four combined content columns of a row from ContentValues, which the entry's content
 * branch filled earlier. PrepareCombinedColumns must run once per run before any
 * FillCombinedColumns: it picks the chosen rows of CombinedRows into combinedSlots and sets
 * titleDetail, and the title row reads that value for every entry. FillCombinedColumns then calls
 * each chosen row's make function in table order and writes the result at the slot's position. The
 * duration row also adds the entry's length to FolderSums and RunSums as it goes.
 */
#include "engine/combined_columns.h"

#include <limits>
#include <vector>

#include "base/formatting.h"
#include "base/system_values.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/com/shell_details.h"

namespace {

// The desktop's title detail at this system's version code; -1 when it has none.
int titleDetail = -1;

}  // namespace

// Joins format, standard and profile with single spaces and skips the empty parts. The text is
// empty whenever format is empty, even if the other two are set: "MPEG Audio", "", "Layer 3" gives
// "MPEG Audio Layer 3".
QString FormatText() {
  const ContentValuesRecord& cv = ContentValues;
  if (cv.format.isEmpty()) return QString();
  QString text = cv.format;
  if (!cv.standard.isEmpty()) text += u' ' + cv.standard;
  if (!cv.formatProfile.isEmpty()) text += u' ' + cv.formatProfile;
  return text;
}

// The first case that applies wins: a picture size, then a sampling rate, then the document
// branch's dimensionText. For example, 1920, 1080, depth "8 / 8" and frame rate 25 give
// "1920x1080, 8/8 Bit, 25 Fps".
QString DimensionText() {
  const ContentValuesRecord& cv = ContentValues;
  if (!cv.width.isEmpty()) {
    QString text = cv.width + u'x' + cv.height;
    if (!cv.depth.isEmpty()) text += QStringLiteral(", ") + QString(cv.depth).replace(QLatin1String(" / "), QLatin1String("/")) + QStringLiteral(" Bit");
    if (!cv.resolutionX.isEmpty()) {
      text += QStringLiteral(", ") + cv.resolutionX;
      // A second resolution is written only when it differs: 300 and 300 give "300 Dpi", while 300
      // and 150 give "300/150 Dpi".
      if (!cv.resolutionY.isEmpty() && cv.resolutionY != cv.resolutionX) text += u'/' + cv.resolutionY;
      text += QStringLiteral(" Dpi");
    }
    if (!cv.frameRate.isEmpty()) text += QStringLiteral(", ") + cv.frameRate + QStringLiteral(" Fps");
    if (!cv.bitRate.isEmpty()) text += QStringLiteral(", ") + cv.bitRate;
    return text;
  }
  if (!cv.samplingRate.isEmpty()) {
    QString text = cv.samplingRate;
    if (!cv.bitRate.isEmpty()) text += QStringLiteral(", ") + cv.bitRate;
    // " VBR" follows the bit rate, or follows the sampling rate directly when there is no bit
    // rate.
    if (cv.bitRateMode == QLatin1String("VBR")) text += QStringLiteral(" VBR");
    return text;
  }
  return cv.dimensionText;
}

namespace {

// The entry a combined cell is made for.
struct CombinedEntry {
  const QString& folderPath;
  const QString& storedName;
  const ContentValuesRecord& cv;
};

struct CombinedRow {
  const char* identifier;
  QString (*make)(const CombinedEntry&, int width);
};

// In table order: the cells are made in this order.
// clang-format off
const CombinedRow CombinedRows[] = {
    {"EXT Duration", [](const CombinedEntry& e, int) {
       if (e.cv.duration.isEmpty()) return QString();
       // The sums take the number parsed from the text, while the cell shows FormatDuration of the
       // same text. Every entry with a duration adds to the sums whenever this column is chosen.
       const qint64 ms = LeadingWholeNumber(e.cv.duration);
       // A damaged file may claim any length: the sums stop at the ends of their range.
       for (qint64* total : {&FolderSums.durationMs, &RunSums.durationMs})
         if (__builtin_add_overflow(*total, ms, total))
           *total = ms > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
       // The width is ignored, so the duration text is never cut.
       return FormatDuration(e.cv.duration);
     }},
    {"EXT Format", [](const CombinedEntry&, int w) {
       const QString text = FormatText();
       // An empty text stays empty and is never passed to CutText.
       return text.isEmpty() ? QString() : CutText(text, w);
     }},
    {"EXT Dimension", [](const CombinedEntry&, int w) {
       const QString text = DimensionText();
       return text.isEmpty() ? QString() : CutText(text, w);
     }},
    {"EXT Title", [](const CombinedEntry& e, int w) {
       QString title = e.cv.contentTitle;
       // The desktop's detail is read for each entry, but only when the content gave no title and
       // PrepareCombinedColumns found a detail number for this system.
       if (title.isEmpty() && titleDetail >= 0) title = ReadShellDetail(e.folderPath, e.storedName, titleDetail);
       return title.isEmpty() ? QString() : CutTextAtWord(title, w, CutMark);
     }},
};
// clang-format on

std::vector<ColumnSlot<CombinedRow>> combinedSlots;

}  // namespace

// Replaces the slots of any earlier run, so FillCombinedColumns only ever writes the columns
// chosen for the current run.
void PrepareCombinedColumns() {
  combinedSlots = ChosenColumns(CombinedRows);
  // The same detail as EXT WinTitle.
  titleDetail = ShellDetailNumber(QStringLiteral("EXT WinTitle"), WindowsVersionCode);
  // A title the content does not give is the desktop's, of any file.
  if (titleDetail >= 0 && ChosenColumn<CombinedRow>(nullptr, "EXT Title").position)
    ExifToolAskOnly(ShellDetailTags(titleDetail));
}

void FillCombinedColumns(const QString& folderPath, const QString& storedName, RowCells& cells) {
  const CombinedEntry entry{folderPath, storedName, ContentValues};
  // Each slot carries the position and width from ActiveColumnMap. The make functions run in table
  // order, so the duration sums are updated before the other cells are made.
  for (const ColumnSlot<CombinedRow>& s : combinedSlots) cells.Set(s.position, s.row->make(entry, s.width));
}
