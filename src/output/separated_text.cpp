#include "output/separated_text.h"

#include "engine/listing_run.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"

namespace {

// One character: a longer separator is cut, an empty one becomes the pad.
QChar NormalisedSeparator(const QString& separator, QChar pad) { return (separator + pad).at(0); }

bool ExportRows(const QString& separator, int noAsk, bool csv) {
  ExportFailure.clear();
  if (!ConfirmOverwrite(ExportDateiName, noAsk)) {
    ExportFailure = QStringLiteral("the file was not overwritten");
    return false;
  }
  if (!OpenListDatabase()) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  const QChar sep = NormalisedSeparator(separator, csv ? QLatin1Char(';') : QLatin1Char(' '));
  OutputFile file(ExportDateiName);
  if (!file.Open()) {
    CloseExportDatabase();
    ExportFailure = QStringLiteral("cannot create ") + ExportDateiName;
    return false;
  }
  ShowWaitCursor();
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 100);
  ResetEscapePoll();
  ListRowReader reader(ListRowReader::Text);
  ExportRow row;
  QString line;
  for (int counter = 0; reader.Next(row); ++counter) {
    progress.Row(counter);
    if (PollEscape()) break;
    // Only the folder-sizes-only rows indent their first field, so that mode keeps its blanks.
    const bool keepIndent = GetGadgetState(DirSizeOnlyOption) == 1;
    line.clear();
    qsizetype from = 0;
    for (int field = 1;; ++field) {
      qsizetype tab = row.text.indexOf(QLatin1Char('\t'), from);
      QStringView value = QStringView(row.text).mid(from, tab < 0 ? -1 : tab - from);
      if (field == 1 && keepIndent) {
        while (!value.isEmpty() && value.back() == QLatin1Char(' ')) value.chop(1);
      } else {
        while (!value.isEmpty() && value.front() == QLatin1Char(' ')) value = value.mid(1);
        while (!value.isEmpty() && value.back() == QLatin1Char(' ')) value.chop(1);
      }
      if (csv) {
        line += QLatin1Char('"');
        for (QChar c : value) {
          if (c == QLatin1Char('"')) line += QLatin1Char('"');
          line += c;
        }
        line += QLatin1Char('"');
      } else {
        line += value;
      }
      if (tab < 0) break;
      line += sep;
      from = tab + 1;
    }
    file.WriteLine(line);
  }
  reader.Finish();
  const bool written = file.Close();
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  if (!written) ExportFailure = QStringLiteral("cannot write ") + ExportDateiName;
  return written;
}

}  // namespace

bool ExportSeparatedText(const QString& separator, int noAsk) { return ExportRows(separator, noAsk, false); }
bool ExportCsv(const QString& separator, int noAsk) { return ExportRows(separator, noAsk, true); }
