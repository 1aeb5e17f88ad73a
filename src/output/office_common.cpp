/*
 * Shared steps of the exports through the office's automation bridge: checking the listing and
 * opening its database, reaching the office desktop, turning rows into cell values, and storing
 * the office's document in a private scratch file before copying it to the target. When noAsk is 0
 * a failure is shown to the user in a message box; otherwise it goes into ExportFailure as one
 * line. When OpenSheetListing succeeds, the export database stays open for the rows read
 * afterwards. StoreOfficeDocument always closes the office document, whether or not the store
 * worked, and only then places the file.
 */
#include "output/office_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/column_table.h"
#include "base/folders.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/output_options.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/tool_run_folder.h"

// Index 0 is skipped. Each other column adds its width plus one for the gap, so widths {x, 10, 20}
// give 11 + 21 = 32.
int OfficeTableWidth(const Listing& listing) {
  int width = 0;
  for (size_t i = 1; i < listing.columnWidths.size(); ++i) width += listing.columnWidths[i] + 1;
  return width;
}

void WideListNotice(const Listing& listing, int noAsk, bool landscape) {
  if (noAsk != 0) return;
  const int width = OfficeTableWidth(listing);
  // Above 150 the notice shows in both orientations; between 106 and 150 it shows only in
  // portrait.
  if (width > 150 || (width > 105 && !landscape))
    MessageRequester(T(Text::TXT00013), T(Text::TXT00127), ReqOk);
}

bool OpenSheetListing(const OutputOptions& options, int noAsk, Text::TextKey tooLongKey, int* count) {
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  // From the window the user may go on past the sheet's row limit; a batch run (noAsk > 0) is
  // checked below on the real row count instead.
  if (noAsk == 0 && options.listing->rows > SheetRowLimit) {
    const QString text = T(tooLongKey) + QStringLiteral("\r\n\r\n") + T(Text::TXT00343);
    if (MessageRequester(T(Text::TXT00325), text, ReqYesNo | ReqIconWarning | ReqDefaultSecond) != AnswerYes)
      return false;
  }
  if (!OpenListDatabase(options.listing.get())) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  *count = CountListRows();
  // A negative noAsk skips both row checks. On this refusal the database is closed here, because
  // the caller gets false and will not close it.
  if (noAsk > 0 && *count > SheetRowLimit) {
    ExportFailure = QStringLiteral("the listing has %1 rows, more than a sheet holds (%2)").arg(*count).arg(SheetRowLimit);
    CloseExportDatabase();
    return false;
  }
  return true;
}

// When it returns true, *desktop and *serviceManager both hold objects that the caller releases.
// On a missing desktop, *serviceManager stays set.
bool ReachOfficeDesktop(int noAsk, Text::TextKey failureKey, COMateObject** serviceManager, COMateObject** desktop) {
  // Reaching the office can take seconds when it has to start first.
  ShowWaitCursor();
  *serviceManager = ComCreateObject(QStringLiteral("com.sun.star.ServiceManager"), 0, 1);
  // The user's office's pipe that had to change name is said once, whether or not the office
  // answered on the new one.
  if (const QString notice = TakeOfficePipeNotice(); !notice.isEmpty() && noAsk == 0) {
    ShowArrowCursor();
    MessageRequester(T(Text::TXT00013), notice, ReqOk | ReqIconWarning);
    // The wait cursor comes back only when there is still work to wait for.
    if (*serviceManager) ShowWaitCursor();
  }
  if (!*serviceManager) {
    ShowArrowCursor();
    // A pipe another user holds is the whole story: it names the socket and its owner.
    if (OfficePipeRefused()) {
      // For the user, the socket path is shown after the text in brackets; a batch run records
      // only the office's failure.
      if (noAsk == 0)
        MessageRequester(T(Text::TXT00013), T(Text::TXT00049p) + QStringLiteral("\r\n\r\n(") + DisplayPath(OfficeFailure()) + u')',
                         ReqOk | ReqIconWarning);
      else
        ExportFailure = OfficeFailure();
      return false;
    }
    OfficeMessage(noAsk, failureKey, OfficeFailure());
    return false;
  }
  *desktop = (*serviceManager)->ReadObject(QStringLiteral("CreateInstance('com.sun.star.frame.Desktop')"));
  if (!*desktop) {
    ExportFailure = QStringLiteral("the office gave no desktop");
    return false;
  }
  return true;
}

void OfficeMessage(int noAsk, Text::TextKey key, const QString& detail) {
  const QString text = T(key);
  if (noAsk == 0) {
    MessageRequester(T(Text::TXT00013), text, ReqOk);
    return;
  }
  // Trailing full stops are dropped so that the detail can follow after a colon: "Cannot reach the
  // office." with "timeout" becomes "Cannot reach the office: timeout".
  QString why = text;
  while (why.endsWith(u'.')) why.chop(1);
  if (!detail.isEmpty()) why += QStringLiteral(": ") + detail;
  ExportFailure = why;
}

QString OfficeCallFailure(HRESULT hr) {
  const ComErrorRecord error = ComLastError();
  QString why = error.member.isEmpty() ? QString() : error.member + QStringLiteral(": ");
  // The office's own exception text wins; otherwise the code is shown as eight hex digits, for
  // example "refused (code 0x80004005)".
  if (!error.exceptionText.trimmed().isEmpty()) return why + error.exceptionText.trimmed();
  return why + QStringLiteral("refused (code 0x%1)").arg(quint32(hr), 8, 16, QLatin1Char('0'));
}

void BringMainWindowForward(const OutputOptions& options, int noAsk) {
  // A batch run shows no window.
  if (noAsk == 0 && options.window) options.window->BringForward();
}

// The pointer is set to null, so calling this twice, or on an object never made, does nothing.
void ReleaseObject(COMateObject*& object) {
  if (object) object->Release();
  object = nullptr;
}

QString TargetBase(const QString& path) {
  const QString name = FileNamePart(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString folder = path.left(path.size() - name.size());
  // Only the extension is cut: "/a/list.v2.ods" gives "/a/list.v2". With dot > 0 a name such as
  // ".ods" is kept whole.
  return folder + (dot > 0 ? name.left(dot) : name);
}

int LeadingNumber(const QString& text) {
  int value = 0, digits = 0;
  for (QChar c : text) {
    // At most nine digits are read, so the value stays within int; "12ab" gives 12, and text
    // without a leading digit gives 0.
    if (!c.isDigit() || digits == 9) break;
    value = value * 10 + c.digitValue();
    ++digits;
  }
  return value;
}

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
qint64 RoundEven(double value) { return qint64(std::nearbyint(value)); }

QString OfficeScratchFile(const QString& extension) {
  if (RunWorkFolder().isEmpty()) return QString();
  const QString folder = RunWorkFolder() + QStringLiteral("office-out/");
  if (!EnsurePrivateFolder(folder)) return QString();
  const QString file = folder + QStringLiteral("document") + extension;
  ::unlink(NativePath(file).c_str());
  return file;
}

bool PlaceOfficeDocument(const QString& finished, const QString& target) {
  const std::string source = NativePath(finished);
  const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // Opened without following a link and required to be a non-empty regular file, so a link or an
  // empty result left in the scratch folder is never copied.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    if (fd >= 0) ::close(fd);
    ExportFailure = QStringLiteral("the office wrote no document");
    return false;
  }
  SavedFile file(target);
  bool ok = file.Open();
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ExportFailure = QStringLiteral("cannot read the office's document: ") + QString::fromLocal8Bit(std::strerror(errno));
      file.Cancel();
      ::close(fd);
      ::unlink(source.c_str());
      return false;
    }
    if (n == 0) break;
    // It is copied in 1 MiB pieces; a failed write ends the loop, and the target is then never
    // committed.
    ok = file.Write(buffer.data(), n);
  }
  ::close(fd);
  ::unlink(source.c_str());
  if (ok) ok = file.Commit();
  if (!ok) ExportFailure = file.Error();
  return ok;
}

bool StoreOfficeDocument(const OfficeStore& store) {
  const QString scratch = OfficeScratchFile(store.extension);
  const HRESULT hr = scratch.isEmpty() ? E_FAIL : store.store(scratch);
  // Whatever the office says, the stored file is all there is to keep.
  store.close();
  // With no scratch file, store.store was never called; E_FAIL only stands for that case.
  if (scratch.isEmpty()) {
    ExportFailure = store.noFolder;
    return false;
  }
  if (hr != S_OK) {
    ExportFailure = store.refused + (store.withOfficeWords ? ComLastError().exceptionText : QString());
    return false;
  }
  // The office may have stored a document from a listing that was read only in part; such a
  // document is not placed.
  if (ListReadFailed) {
    ExportFailure = QStringLiteral("the listing could not be read to its end");
    return false;
  }
  return PlaceOfficeDocument(scratch, store.target);
}

SheetOptions ReadSheetOptions(const OutputOptions& options) {
  SheetOptions o;
  const Listing& listing = *options.listing;
  o.sizesOnly = listing.options.sizesOnly;
  o.sizesOnlyNoInfo = listing.options.sizesNoInfo;
  o.thumbnails = options.sheetThumbnails && !o.sizesOnly;
  // A thumbnail column comes before the listing's columns, so cell columns shift right by one.
  o.offset = o.thumbnails ? 1 : 0;
  o.links = options.sheetLinks;
  o.fixedHeader = options.sheetFixedHeader;
  o.landscape = options.sheetLandscape;
  o.columns = listing.ColumnCount();
  o.listWidths = listing.columnWidths;
  // These are indexed by the 1-based column position; entry 0 is unused. Positions outside
  // 1..columns are skipped below.
  o.formats.assign(size_t(o.columns) + 1, QString());
  o.widths.assign(size_t(o.columns) + 1, QString());
  o.wraps.assign(size_t(o.columns) + 1, QString());
  for (const ActiveColumn& c : listing.columns) {
    if (c.position < 1 || c.position > o.columns) continue;
    const size_t p = size_t(c.position);
    o.positions.push_back(c.position);
    o.formats[p] = c.formatMask;
    o.widths[p] = c.exportWidth;
    o.wraps[p] = c.wrapMark;
    if (c.fieldName == QLatin1String("name")) o.namePos = c.position;
    if (c.fieldName == QLatin1String("exif_gpsgooglemapslink")) o.mapPos = c.position;
    if (c.fieldName == QLatin1String("prop_link")) o.linkPos = c.position;
  }
  // Every step of the column set-up touches only its own column; position order keeps runs alike.
  std::sort(o.positions.begin(), o.positions.end());
  o.dateIndex = listing.DateFormatIndex();
  o.timeIndex = listing.TimeFormatIndex();
  return o;
}

// `k` is 1-based: "a\t b \tc" with k = 2 gives "b". When there are fewer than k fields, the result
// is empty.
QString TrimmedField(const QString& text, int k) {
  qsizetype from = 0;
  for (int i = 1; i < k; ++i) {
    const qsizetype tab = text.indexOf(u'\t', from);
    if (tab < 0) return QString();
    from = tab + 1;
  }
  const qsizetype tab = text.indexOf(u'\t', from);
  return QStringView(text).mid(from, tab < 0 ? -1 : tab - from).trimmed().toString();
}

void SheetCellValue(const ExportRow& row, int k, const SheetOptions& o, QString* value, QString* bare) {
  const QStringView text(row.text);
  qsizetype from = 0;
  for (int i = 1; i < k && from >= 0; ++i) {
    const qsizetype tab = text.indexOf(u'\t', from);
    from = tab < 0 ? -1 : tab + 1;
  }
  if (from < 0) {
    value->clear();
    bare->clear();
    return;
  }
  const qsizetype tab = text.indexOf(u'\t', from);
  const QStringView field = text.mid(from, tab < 0 ? -1 : tab - from);
  // In a sizes-only listing, the first column keeps its leading blanks in `value`; `bare` holds
  // the same text without them.
  if (k == 1 && o.sizesOnly) {
    const QStringView kept = row.Value(field, 0, true);
    *value = kept.toString();
    qsizetype blanks = 0;
    while (blanks < kept.size() && kept[blanks] == u' ') ++blanks;
    *bare = kept.mid(blanks).toString();
    return;
  }
  *value = row.Value(field, k - 1).toString();
  *bare = *value;
}

// The hour is moved to 24-hour form and the suffix becomes "AM": "03:15 PM" becomes "15:15 AM",
// "12:30 AM" becomes "00:30 AM", and "12:05 PM" keeps 12. Texts shorter than 4 characters are
// returned as they are.
QString FoldTwelveHour(const QString& value) {
  if (value.size() < 4) return value;
  const QString hour = value.left(2);
  if (value.endsWith(QLatin1String("PM"))) {
    QString h = hour;
    if (hour != QLatin1String("12")) h = QStringLiteral("%1").arg(LeadingNumber(hour) + 12, 2, 10, QChar(u'0'));
    return h + value.mid(2, value.size() - 4) + QStringLiteral("AM");
  }
  if (value.endsWith(QLatin1String("AM")) && hour == QLatin1String("12")) return QStringLiteral("00") + value.mid(2);
  return value;
}

bool ReadSheetDate(const QString& value, int dateIndex, date64* date) {
  // A date index outside the mask list falls back to mask 0; a parsed value of 0 or less counts as
  // not read.
  const QString mask = DateMasks.value(dateIndex >= 0 && dateIndex < DateMasks.size() ? dateIndex : 0).trimmed();
  *date = ParseDate64(mask, value);
  return *date > 0;
}

bool ReadSheetTime(const QString& value, int timeIndex, date64* time) {
  const QString mask = TimeMasks.value(timeIndex >= 0 && timeIndex < TimeMasks.size() ? timeIndex : 0).trimmed();
  *time = ParseDate64(mask, value);
  if (*time > 0) return true;
  // 0 is both midnight and "not read": midnight is what the mask writes for 0.
  return *time == 0 && FormatDate64(mask, 0) == value;
}
