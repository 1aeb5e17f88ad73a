#include "engine/combined_columns.h"

#include <limits>


#include "common/formatting.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/state.h"
#include "shell/environment.h"

namespace {

struct CombinedSlot {
  int position = 0;  // 0: not chosen
  int width = 0;
};
CombinedSlot durationSlot, formatSlot, dimensionSlot, titleSlot;
// The desktop's title detail at this system's version code; -1 when it has none.
int titleDetail = -1;

constexpr QChar QuoteMark(0x00B4);

CombinedSlot SlotOf(const char* identifier) {
  const auto it = ActiveColumnMap.constFind(QLatin1String(identifier));
  if (it == ActiveColumnMap.cend()) return {};
  return {it->position, it->width.toInt()};
}

}  // namespace

void PrepareCombinedColumns() {
  durationSlot = SlotOf("EXT Duration");
  formatSlot = SlotOf("EXT Format");
  dimensionSlot = SlotOf("EXT Dimension");
  titleSlot = SlotOf("EXT Title");
  // The same detail as EXT WinTitle.
  titleDetail = ShellDetailNumber(QStringLiteral("EXT WinTitle"), WindowsVersionCode);
}

QString FormatText() {
  const ContentValuesRecord& cv = ContentValues;
  if (cv.format.isEmpty()) return QString();
  QString text = cv.format;
  if (!cv.standard.isEmpty()) text += u' ' + cv.standard;
  if (!cv.formatProfile.isEmpty()) text += u' ' + cv.formatProfile;
  return text;
}

QString DimensionText() {
  const ContentValuesRecord& cv = ContentValues;
  if (!cv.width.isEmpty()) {
    QString text = cv.width + u'x' + cv.height;
    if (!cv.depth.isEmpty()) text += QStringLiteral(", ") + QString(cv.depth).replace(QLatin1String(" / "), QLatin1String("/")) + QStringLiteral(" Bit");
    if (!cv.resolutionX.isEmpty()) {
      text += QStringLiteral(", ") + cv.resolutionX;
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
    if (cv.bitRateMode == QLatin1String("VBR")) text += QStringLiteral(" VBR");
    return text;
  }
  return cv.dimensionText;
}

void FillCombinedColumns(const QString& folderPath, const QString& storedName, std::vector<QString>& fields) {
  const ContentValuesRecord& cv = ContentValues;
  if (durationSlot.position && !cv.duration.isEmpty()) {
    fields[size_t(durationSlot.position)] = FormatDuration(cv.duration);
    const qint64 ms = LeadingWholeNumber(cv.duration);
    // A damaged file may claim any length: the sums stop at the ends of their range.
    for (qint64* total : {&FolderSums.durationMs, &RunSums.durationMs})
      if (__builtin_add_overflow(*total, ms, total))
        *total = ms > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  }
  if (formatSlot.position) {
    const QString text = FormatText();
    if (!text.isEmpty()) fields[size_t(formatSlot.position)] = CutText(text, formatSlot.width);
  }
  if (dimensionSlot.position) {
    const QString text = DimensionText();
    if (!text.isEmpty()) fields[size_t(dimensionSlot.position)] = CutText(text, dimensionSlot.width);
  }
  if (titleSlot.position) {
    QString title = cv.contentTitle;
    if (title.isEmpty() && titleDetail >= 0) title = ReadShellDetail(folderPath, storedName, titleDetail);
    if (!title.isEmpty()) fields[size_t(titleSlot.position)] = CutTextAtWord(title, titleSlot.width, QuoteMark);
  }
}
