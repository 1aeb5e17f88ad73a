// The XLSX output. Steps of a run:
//  1. the questions, before anything is opened: more lines than a sheet holds (window only), a
//     target that cannot be written, the overwrite question;
//  2. the list database; pictures and a workbook an earlier run left go;
//  3. the command file "TBU_Writer_Input.txt" in the run's own work folder (RunWorkFolder): formats and
//     widths, then the lines of every list row in stored order, pictures as "TempThumbN.jpg"
//     beside it;
//  4. the workbook writer (tbu-writer) run on it, within a time limit (and Escape in the window),
//     leaving "TBU_Writer_Output.xlsx";
//  5. that workbook saved as the target through the one save function; the work files deleted.
// The run owns every work file it names and deletes them on every way out.
// Invariants: the target is replaced only by a workbook this run's writer finished (a stale one
// is deleted before the writer starts), and then whole; on failure the old target stays as it
// was. Every value goes into the command file escaped, so no file name can add a command.
#include "output/xlsx_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/formatting.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/output_options.h"
#include "output/state.h"
#include "output/thumbnails.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/process.h"
#include "platform/tool_run_folder.h"

namespace {


const QString CommandFileName = QStringLiteral("TBU_Writer_Input.txt");
const QString WorkbookFileName = QStringLiteral("TBU_Writer_Output.xlsx");
const QString WriterProgram = QStringLiteral("tbu-writer");
constexpr int SheetRows = 1048576;
constexpr qint64 WaitWindowBytes = 20971520;  // from 20 MiB of commands on, the window says so
constexpr qsizetype FlushBytes = 1 << 20;
constexpr int WriterLossExit = 3;             // the writer wrote, but left something out

// The eight fixed formats, always first and in this order.
const char* const FixedFormats[] = {
    "add_format\tmyTitle\tcolor=#000000\tbg_color=#E6E6E6\talign=left\talign=vcenter\tbold",
    "add_format\tmySubTitle\tcolor=#000000\talign=left\talign=top\tbold",
    "add_format\tmyTotal\tcolor=#808080\talign=left\talign=top\tbold",
    "add_format\tmySubTotal\tcolor=#808080\talign=left\talign=top\t",
    "add_format\tmyTextRight\talign=right\talign=top\t",
    "add_format\tmyLink\tcolor=#0000FF\talign=left\talign=top\t",
    "add_format\tmyLinkBold\tcolor=#0000FF\talign=left\talign=top\tbold",
    "add_format\tmyLargeText\talign=vjustify\twrap",
};

void AppendNumber(QByteArray& out, qint64 value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end - digits);
}

// Bytes of the file system (a picture's path) as a field.
void AppendNativeField(QByteArray& out, const std::string& bytes) {
  for (char c : bytes) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
}

// The command file, written through a buffer with every write checked.
class CommandFile {
 public:
  ~CommandFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(const QString& path) {
    fd_ = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) error_ = errno;
    line.reserve(FlushBytes + 65536);
    return fd_ >= 0;
  }
  // The line being built: append to it, then EndLine.
  QByteArray line;
  void EndLine() {
    line += "\r\n";
    if (line.size() >= FlushBytes) Flush();
  }
  void Add(const char* text) {
    line += text;
    EndLine();
  }
  bool Close() {
    Flush();
    if (fd_ >= 0 && ::close(fd_) != 0 && !error_) error_ = errno;
    fd_ = -1;
    return !error_;
  }
  qint64 Size() const { return written_ + line.size(); }
  int Error() const { return error_; }

 private:
  void Flush() {
    const char* data = line.constData();
    qint64 left = line.size();
    while (left > 0 && fd_ >= 0 && !error_) {
      const ssize_t n = ::write(fd_, data, size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        break;
      }
      data += n;
      left -= n;
      written_ += n;
    }
    line.clear();
  }
  int fd_ = -1;
  int error_ = 0;
  qint64 written_ = 0;
};

QStringView TrimmedBlanks(QStringView s) {
  qsizetype a = 0, b = s.size();
  while (a < b && s[a] == u' ') ++a;
  while (b > a && s[b - 1] == u' ') --b;
  return s.mid(a, b - a);
}
QStringView LeftTrimmedBlanks(QStringView s) {
  qsizetype a = 0;
  while (a < s.size() && s[a] == u' ') ++a;
  return s.mid(a);
}

enum class MaskKind { Date, Time, Duration, Text, Number };

MaskKind KindOfMask(const QString& mask) {
  if (mask == QLatin1String("AS DATE")) return MaskKind::Date;
  if (mask == QLatin1String("AS TIME")) return MaskKind::Time;
  if (mask == QLatin1String("hh:mm:ss.000")) return MaskKind::Duration;
  if (mask == QLatin1String("@")) return MaskKind::Text;
  return MaskKind::Number;  // masks of "#" and the empty mask
}

// What the sheet needs to know of the options and columns, read once at the start.
struct Sheet {
  bool thumbnails = false, links = false, fixedHeader = false;
  bool sizesOnly = false, sizesNoInfo = false;
  int sizeFormat = 0;
  bool noThousands = false;
  int offset = 0;
  int columns = 0;
  int nameColumn = 0, mapColumn = 0;
  // By position 1..columns (entry 0 unused).
  std::vector<QString> masks;
  std::vector<MaskKind> kinds;
  std::vector<int> exportWidths;
  std::vector<int> listWidths;  // the listing's width in characters of each position
  std::vector<QByteArray> formats;  // "myColumnN"
  std::vector<QByteArray> sheetColumns;
  QString dateMask, timeMask;
  QString midnightTime;  // what the time mask makes of 00:00:00
};

Sheet ReadSheet(const OutputOptions& options) {
  Sheet s;
  const Listing& listing = *options.listing;
  const ListingOptions& listed = listing.options;
  s.links = options.sheetLinks;
  s.fixedHeader = options.sheetFixedHeader;
  s.sizesOnly = listed.sizesOnly;
  s.sizesNoInfo = listed.sizesNoInfo;
  s.sizeFormat = listed.folderSizeFormat;
  s.thumbnails = options.sheetThumbnails && !s.sizesOnly;
  s.offset = s.thumbnails ? 1 : 0;
  // A chosen number format without a thousands character ("." or ","): the codes have none.
  s.noThousands = listed.numberFormatOn && NumberSeparators.value(listed.numberFormat, QStringLiteral(".,")).size() < 2;
  s.columns = listing.ColumnCount();
  s.listWidths = listing.columnWidths;
  const std::size_t n = std::size_t(s.columns) + 1;
  s.masks.assign(n, QString());
  s.kinds.assign(n, MaskKind::Text);
  s.exportWidths.assign(n, 0);
  s.formats.assign(n, QByteArray());
  s.sheetColumns.assign(n, QByteArray());
  for (const ActiveColumn& c : listing.columns) {
    if (c.position < 1 || c.position > s.columns) continue;
    const std::size_t p = std::size_t(c.position);
    if (c.fieldName == QLatin1String("name")) s.nameColumn = c.position;
    if (c.fieldName == QLatin1String("exif_gpsgooglemapslink")) s.mapColumn = c.position;
    s.masks[p] = c.formatMask;
    if (!c.exportWidth.isEmpty()) s.exportWidths[p] = c.exportWidth.toInt();
  }
  for (int p = 1; p <= s.columns; ++p) {
    s.kinds[std::size_t(p)] = KindOfMask(s.masks[std::size_t(p)]);
    s.formats[std::size_t(p)] = "myColumn" + QByteArray::number(p + s.offset);
    s.sheetColumns[std::size_t(p)] = QByteArray::number(p + s.offset - 1);
  }
  s.dateMask = DateMasks.value(listing.DateFormatIndex(), DateMasks.value(0)).trimmed();
  s.timeMask = TimeMasks.value(listing.TimeFormatIndex(), TimeMasks.value(0)).trimmed();
  s.midnightTime = FormatDate64(s.timeMask, 0);
  return s;
}

// The number-format code of the column at `position`.
QString ColumnFormatCode(const Sheet& s, int position) {
  const QString& mask = s.masks[std::size_t(position)];
  switch (s.kinds[std::size_t(position)]) {
    case MaskKind::Date: return SpreadsheetDateCode(LocaleShortDateFormat);
    case MaskKind::Time: return SpreadsheetDateCode(LocaleTimeFormat);
    case MaskKind::Duration:
    case MaskKind::Text: return QStringLiteral("@");
    case MaskKind::Number: break;
  }
  if (!mask.startsWith(u'#')) return QStringLiteral("@");
  QString code;
  if ((position == 2 || position == 5) && s.sizesOnly) {
    // The two sizes of the folder-sizes-only listing, in the unit the listing shows.
    code = s.sizeFormat >= 2 ? QStringLiteral("#,##0.00") : s.sizeFormat == 1 ? QStringLiteral("#,##0") : QStringLiteral("@");
  } else {
    const qsizetype dot = mask.indexOf(u'.');
    const qsizetype decimals = dot < 0 ? 0 : mask.size() - dot - 1;
    code = QStringLiteral("#,##0");
    if (decimals > 0) code += u'.' + QString(decimals, u'0');
  }
  if (s.noThousands) code.remove(u',');
  return code;
}

// A date as "YYYY-MM-DDT00:00:00.000", or the time of a date as "1899-12-31THH:MM:SS.000": a time
// on the day before 1900, which the writer takes for a time without a date.
void AppendDateTime(QByteArray& out, date64 d, bool date) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  SplitDate64(d, year, month, day, &hour, &minute, &second);
  char text[32];
  if (date) std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00.000", year, month, day);
  else std::snprintf(text, sizeof text, "1899-12-31T%02d:%02d:%02d.000", hour, minute, second);
  out += text;
}

// A 12-hour time as the time mask reads it: 01:23:45 PM as 13:23:45 AM, 12:05:00 AM as 00:05:00 AM.
QString TwentyFourHourText(const QString& text) {
  if (text.endsWith(QLatin1String("PM"))) {
    bool ok = false;
    const int hour = text.left(2).toInt(&ok);
    const QString h = hour == 12 ? QStringLiteral("12") : QStringLiteral("%1").arg(hour + 12, 2, 10, QLatin1Char('0'));
    return h + text.mid(2, text.size() - 4) + QStringLiteral("AM");
  }
  if (text.endsWith(QLatin1String("AM")) && text.startsWith(QLatin1String("12"))) return QStringLiteral("00") + text.mid(2);
  return text;
}

// Writes one workbook's command lines; the row number counts every list row read.
class SheetWriter {
 public:
  SheetWriter(const Sheet& sheet, CommandFile& file) : s_(sheet), f_(file) {}

  void Preamble() {
    for (const char* line : FixedFormats) f_.Add(line);
    for (int p = 1; p <= s_.columns; ++p) {
      f_.line += "add_format\t" + s_.formats[std::size_t(p)] + "\talign=top\tnum_format=";
      AppendCommandField(f_.line, ColumnFormatCode(s_, p));
      f_.EndLine();
    }
    f_.Add("set_default_row\t\t\t\t15");
    if (s_.thumbnails) {
      f_.line += "set_column\t\t0\t0\t";
      AppendNumber(f_.line, qRound(ThumbnailsMaxWidth / 6.5));
      f_.EndLine();
    }
    for (int p = 1; p <= s_.columns; ++p) {
      const int exportWidth = s_.exportWidths[std::size_t(p)];
      const std::vector<int>& widths = s_.listWidths;
      int width = exportWidth > 0 ? exportWidth : widths.size() > std::size_t(p) ? widths[std::size_t(p)] + 2 : 2;
      if (width > 255) width = 255;
      f_.line += "set_column\t\t" + s_.sheetColumns[std::size_t(p)] + '\t' + s_.sheetColumns[std::size_t(p)] + '\t';
      AppendNumber(f_.line, width);
      f_.EndLine();
    }
  }

  void Row(const ExportRow& row) {
    if (row.marker == QLatin1String("T")) HeaderRow(row);
    else if (row.marker == QLatin1String("Z")) Heading(row);
    else if (row.marker == QLatin1String("S")) Text("mySubTotal", 0, row.text);
    else if (row.marker == QLatin1String("X")) Text("myTotal", 0, row.text);
    else if (!row.marker.isEmpty()) {
      // a kind of row this output does not know: its sheet row stays empty
    } else if (row.text.isEmpty()) {
      Text("", 0, QStringView());
    } else {
      Entry(row);
    }
    ++row_;
  }

  int Pictures() const { return thumbCounter_; }

 private:
  // command TAB format TAB row TAB column TAB
  void Start(const char* command, QByteArrayView format, QByteArrayView column) {
    QByteArray& l = f_.line;
    l += command;
    l += '\t';
    l += format;
    l += '\t';
    AppendNumber(l, row_);
    l += '\t';
    l += column;
    l += '\t';
  }
  void Start(const char* command, QByteArrayView format, int column) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, column).ptr;
    Start(command, format, QByteArrayView(digits, end - digits));
  }

  void Text(QByteArrayView format, int column, QStringView text) {
    Start("write_string", format, column);
    AppendCommandField(f_.line, text);
    f_.EndLine();
  }
  void TextAt(QByteArrayView format, std::size_t p, QStringView text) {
    Start("write_string", format, s_.sheetColumns[p]);
    AppendCommandField(f_.line, text);
    f_.EndLine();
  }
  void Link(QByteArrayView format, QByteArrayView column, const QString& target, QStringView shown) {
    Start("write_url", format, column);
    AppendCommandField(f_.line, target);
    f_.line += '\t';
    AppendCommandField(f_.line, shown);
    f_.EndLine();
  }

  void HeaderRow(const ExportRow& row) {
    // The header row is row 0 and 20 points high; the short form says just that.
    f_.line += "set_row\t";
    AppendNumber(f_.line, row_);
    f_.line += "\t20";
    f_.EndLine();
    if (s_.thumbnails) Text("myTitle", 0, QStringView());
    const QStringView text(row.text);
    qsizetype from = 0;
    for (int p = 1; p <= s_.columns; ++p) {
      const qsizetype tab = from < 0 ? -1 : text.indexOf(u'\t', from);
      const QStringView field = from < 0 ? QStringView() : text.mid(from, tab < 0 ? -1 : tab - from);
      from = tab < 0 ? -1 : tab + 1;
      TextAt("myTitle", std::size_t(p), TrimmedBlanks(field));
    }
    if (s_.fixedHeader) {
      f_.line += "freeze_pane\t\t";
      AppendNumber(f_.line, row_ + 1);
      f_.line += "\t0";
      f_.EndLine();
    }
  }

  void Heading(const ExportRow& row) {
    // Full folder paths lead to the folder; headings relative to the listed folder stay text.
    if (s_.links && IsLocalPath(row.text)) {
      Start("write_url", "myLinkBold", 0);
      AppendCommandField(f_.line, FileUrl(row.path.isEmpty() ? row.text : row.path));
      f_.line += '\t';
      AppendCommandField(f_.line, row.text);
      f_.EndLine();
      return;
    }
    Text("mySubTitle", 0, row.text);
  }

  void Thumbnail(const QString& path) {
    if (!IsThumbnailCandidate(path)) return;
    ++thumbCounter_;  // a picture that cannot be made uses up its number
    const QByteArray jpeg = ThumbnailJpeg(path);
    if (jpeg.isEmpty()) return;
    const QString file = RunWorkFolder() + QStringLiteral("TempThumb%1.jpg").arg(thumbCounter_);
    const std::string native = NativePath(file);
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, jpeg.constData(), size_t(jpeg.size())) == jpeg.size();
    if (::close(fd) != 0 || !written) {
      ::unlink(native.c_str());
      return;
    }
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    const int height = QImageReader(&buffer, "jpeg").size().height();
    f_.line += "set_row\t\t";
    AppendNumber(f_.line, row_);
    f_.line += "\t\t";
    AppendNumber(f_.line, std::lround(std::max(height, 0) * 0.8));
    f_.EndLine();
    Start("insert_image", "", 0);
    AppendNativeField(f_.line, native);
    f_.line += "\t4\t3\t1\t1";
    f_.EndLine();
  }

  void Entry(const ExportRow& row) {
    if (s_.thumbnails && !row.path.isEmpty()) Thumbnail(row.path);
    const QStringView text(row.text);
    qsizetype from = 0;
    for (int p = 1; p <= s_.columns; ++p) {
      const qsizetype tab = from < 0 ? -1 : text.indexOf(u'\t', from);
      const QStringView field = from < 0 ? QStringView() : text.mid(from, tab < 0 ? -1 : tab - from);
      from = tab < 0 ? -1 : tab + 1;
      Cell(row, std::size_t(p), field);
    }
  }

  void Cell(const ExportRow& row, std::size_t p, QStringView field) {
    const QByteArray& format = s_.formats[p];
    const QByteArray& column = s_.sheetColumns[p];
    // Without the blanks that pad it (a name keeps its own); the first column of the
    // folder-sizes-only listing keeps its indentation.
    const QStringView shown = row.Value(field, int(p) - 1, p == 1 && s_.sizesOnly);
    const QStringView bare = LeftTrimmedBlanks(shown);
    const int position = int(p);
    if (s_.links && !bare.isEmpty() && bare[0] == u'/' && IsLocalPath(bare.toString())) {
      // The link goes to the real path: the shown one has lost what a name may hold.
      Link("myLink", column, FileUrl(RealPathOf(bare.toString(), row)), shown);
      return;
    }
    if (s_.links && position == s_.mapColumn) {
      if (shown.contains(QLatin1String("://"))) {
        Start("write_url", "myLink", column);
        AppendCommandField(f_.line, shown);
        f_.EndLine();
      } else {
        TextAt(format, p, shown);
      }
      return;
    }
    if (s_.links && position == s_.nameColumn) {
      if (!row.path.isEmpty()) Link("myLink", column, FileUrl(row.path), shown);
      else TextAt(format, p, shown);
      return;
    }
    const bool digitFirst = !shown.isEmpty() && shown[0].isDigit();
    switch (s_.kinds[p]) {
      case MaskKind::Date: {
        const QString t = shown.toString();
        const date64 d = digitFirst ? ParseDate64(s_.dateMask, t) : 0;
        if (d <= 0) return TextAt(format, p, QStringView());
        // The sheet's dates begin in 1900: an older one keeps its text.
        int year = 0, month = 0, day = 0;
        SplitDate64(d, year, month, day);
        if (year < 1900) return TextAt(format, p, shown);
        Start("write_date_time", format, column);
        AppendDateTime(f_.line, d, true);
        f_.EndLine();
        return;
      }
      case MaskKind::Time: {
        const QString t = digitFirst ? TwentyFourHourText(shown.toString()) : QString();
        const date64 d = digitFirst ? ParseDate64(s_.timeMask, t) : 0;
        // Midnight reads as 0, which also means "not a time": a text that is the mask's own
        // midnight is a time all the same.
        if (d < 0 || (d == 0 && t != s_.midnightTime)) return TextAt(format, p, QStringView());
        Start("write_date_time", format, column);
        AppendDateTime(f_.line, d, false);
        f_.EndLine();
        return;
      }
      case MaskKind::Duration: return TextAt(format, p, shown);
      case MaskKind::Text: {
        const int exportWidth = s_.exportWidths[p];
        const bool large = (exportWidth > 0 && shown.size() > exportWidth) || shown.size() > 255;
        return TextAt(large ? QByteArrayView("myLargeText") : QByteArrayView(format), p, shown);
      }
      case MaskKind::Number: break;
    }
    // The folder sizes in automatic units are texts on the right, as the listing shows them.
    if ((position == 2 || position == 5) && s_.sizesOnly && !s_.sizesNoInfo && s_.sizeFormat == 0)
      return TextAt("myTextRight", p, shown);
    // Plain digits are their own number text; anything else loses its separators first.
    bool digitsOnly = true;
    for (QChar ch : shown) digitsOnly = digitsOnly && ch >= u'0' && ch <= u'9';
    const QString number = digitsOnly ? QString() : NormalizeNumberText(shown.toString());
    const QStringView numberText = digitsOnly ? shown : QStringView(number);
    // What is no number (a size with its unit) or more than a double holds keeps the text the
    // listing shows, separators and all; a number kept as text stays on the right.
    switch (ClassifySheetNumber(numberText)) {
      case SheetNumber::Text: return TextAt(format, p, shown);
      case SheetNumber::BeyondDouble: return TextAt("myTextRight", p, shown);
      case SheetNumber::Integer:
      case SheetNumber::Decimal: break;
    }
    Start("write_number", format, column);
    AppendCommandField(f_.line, numberText);
    f_.EndLine();
  }

  const Sheet& s_;
  CommandFile& f_;
  qint64 row_ = 0;
  int thumbCounter_ = 0;
};

// Deletes the work files whose names match `pattern`, read-only ones too.
void DeleteWorkFiles(const QString& pattern) {
  const QString& folder = RunWorkFolder();
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System))
    ::unlink(NativePath(folder + name).c_str());
}

// The writer's report of what the sheet could not hold, as lines for the user.
// The writer's "lost KIND COUNT" lines, recorded as the output's losses.
void RecordWriterLosses(const QByteArray& err) {
  static const struct {
    const char* kind;
    Text::TextKey key;
  } kinds[] = {{"texts", Text::TXT00462}, {"links", Text::TXT00463}, {"rows", Text::TXT00464},
               {"pictures", Text::TXT00465}, {"commands", Text::TXT00466}};
  for (const QByteArray& line : err.split('\n')) {
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 3 || words[0] != "lost") continue;
    for (const auto& k : kinds)
      if (words[1] == k.kind) RecordOutputLoss(k.key, QString(), words[2].toLongLong());
  }
}

// The writer's own word on why it failed: its first line of its own.
QString WriterMessage(const QByteArray& err) {
  for (const QByteArray& line : err.split('\n'))
    if (line.startsWith("tbu-writer: ")) return QString::fromUtf8(line.mid(12)).trimmed();
  return QString();
}

}  // namespace

void AppendCommandField(QByteArray& out, QStringView value) {
  // Room for the longest form first (an escape takes 2 bytes, a UTF-16 unit at most 3), so the
  // bytes go straight into the buffer.
  const qsizetype start = out.size();
  out.resize(start + value.size() * 3);
  char* p = out.data() + start;
  const char16_t* s = value.utf16();
  const qsizetype n = value.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c < 0x80) {
      switch (c) {
        case u'\t': *p++ = '\\'; *p++ = 't'; break;
        case u'\r': *p++ = '\\'; *p++ = 'r'; break;
        case u'\n': *p++ = '\\'; *p++ = 'n'; break;
        case u'\\': *p++ = '\\'; *p++ = '\\'; break;
        default: *p++ = char(c); break;
      }
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[++i]) - 0xDC00);
      *p++ = char(0xF0 | (u >> 18));
      *p++ = char(0x80 | ((u >> 12) & 0x3F));
      *p++ = char(0x80 | ((u >> 6) & 0x3F));
      *p++ = char(0x80 | (u & 0x3F));
    } else {
      const char16_t u = c >= 0xD800 && c < 0xE000 ? char16_t(0xFFFD) : c;  // a lone surrogate
      *p++ = char(0xE0 | (u >> 12));
      *p++ = char(0x80 | ((u >> 6) & 0x3F));
      *p++ = char(0x80 | (u & 0x3F));
    }
  }
  out.resize(p - out.data());
}

QString SpreadsheetDateCode(const QString& pattern) {
  QString code, literal;
  auto flushLiteral = [&] {
    if (literal.isEmpty()) return;
    code += u'"' + QString(literal).replace(u'"', QStringLiteral("\"\\\"\"")) + u'"';
    literal.clear();
  };
  const qsizetype n = pattern.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      // Qt's quoted text; two apostrophes stand for one.
      if (i + 1 < n && pattern[i + 1] == u'\'') {
        literal += u'\'';
        i += 2;
        continue;
      }
      qsizetype end = i + 1;
      while (end < n) {
        if (pattern[end] == u'\'' && end + 1 < n && pattern[end + 1] == u'\'') {
          literal += u'\'';
          end += 2;
          continue;
        }
        if (pattern[end] == u'\'') break;
        literal += pattern[end++];
      }
      i = end + 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < n && pattern[i + run] == c) ++run;
    const char16_t u = c.unicode();
    if (u == u'd' || u == u'M' || u == u'y' || u == u'h' || u == u'H' || u == u'm' || u == u's' || u == u'z') {
      flushLiteral();
      if (u == u'd') code += QString(std::min<qsizetype>(run, 4), u'd');
      else if (u == u'M') code += QString(std::min<qsizetype>(run, 4), u'm');
      else if (u == u'y') code += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
      else if (u == u'h' || u == u'H') code += QString(std::min<qsizetype>(run, 2), u'h');
      else if (u == u'm') code += QString(std::min<qsizetype>(run, 2), u'm');
      else if (u == u's') code += QString(std::min<qsizetype>(run, 2), u's');
      else code += QString(run >= 3 ? 3 : 1, u'0');  // fractions of a second
      i += run;
      continue;
    }
    if (u == u't' || u == u'A' || u == u'a') {
      flushLiteral();
      if ((u == u't' && run == 2) || u != u't') {
        code += QStringLiteral("AM/PM");
        i += run;
        if (u != u't' && i < n && (pattern[i] == u'P' || pattern[i] == u'p')) ++i;  // Qt's "AP"
      } else {
        // The time zone: the sheet knows none. Blanks before it go with it.
        while (code.endsWith(u' ')) code.chop(1);
        i += run;
      }
      continue;
    }
    // Separators stand as they are; anything else (letters, digits, other signs) is quoted text.
    if (u == u' ' || u == u'-' || u == u'/' || u == u':' || u == u'.' || u == u',' || u == u'(' || u == u')') {
      flushLiteral();
      code += QString(run, c);
    } else {
      literal += QString(run, c);
    }
    i += run;
  }
  flushLiteral();
  return code.trimmed();
}

bool ExportXlsxViaWriter(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  const QString& target = options.target;
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const int warning = ReqYesNo | ReqIconWarning | ReqDefaultSecond;
  if (noAsk == 0 && options.listing->rows > SheetRows &&
      MessageRequester(T(Text::TXT00325), T(Text::TXT00342) + QStringLiteral("\r\n\r\n") + T(Text::TXT00343), warning) != AnswerYes) {
    ExportFailure = QStringLiteral("the listing has more lines than a worksheet holds");
    return false;
  }
  // A target that cannot be written (read-only, another user's) is known before anything else
  // is asked or the writer runs. In the window its user may free it and look again.
  for (;;) {
    SavedFile probe(target);
    if (probe.Open()) break;
    ExportFailure = probe.Error();
    if (noAsk != 0 || !probe.RefusedExisting()) {
      ReportExportFailure(target, noAsk);
      return false;
    }
    if (MessageRequester(T(Text::TXT00325),
                         T(Text::TXT00340) + QStringLiteral("\r\n\r\n") + DisplayPath(FileNamePart(target)) +
                             QStringLiteral("\r\n\r\n") + T(Text::TXT00341),
                         warning) != AnswerYes)
      return false;
  }
  if (!ConfirmOverwrite(target, noAsk, ReqYesNo | ReqIconQuestion | ReqDefaultSecond)) {
    ExportFailure = QStringLiteral("the file was not overwritten");
    return false;
  }
  if (!OpenListDatabase(options.listing.get())) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }

  // The command file, the pictures and the workbook are large: the cache folder.
  const QString& work = RunWorkFolder();
  const QString commandPath = work + CommandFileName;
  const QString workbookPath = work + WorkbookFileName;
  DeleteWorkFiles(QStringLiteral("TempThumb*.jpg"));
  // A workbook an earlier run left must never pass for this run's.
  ::unlink(NativePath(workbookPath).c_str());
  QString failure;  // for the window and ExportFailure; empty while all goes well
  bool targetFailed = false;  // the workbook was made, but could not be saved as the target
  auto fail = [&](const QString& why) {
    if (failure.isEmpty()) failure = why;
  };

  const Sheet sheet = ReadSheet(options);
  CommandFile commands;
  bool placed = false;
  ShowWaitCursor();
  ExportProgress progress;
  if (work.isEmpty() || !commands.Open(commandPath)) {
    fail(QStringLiteral("cannot create ") + DisplayPath(commandPath) + QStringLiteral(": ") +
         QString::fromLocal8Bit(std::strerror(commands.Error() ? commands.Error() : ENOENT)));
  } else {
    const int count = CountListRows();
    progress = ExportProgress::Percent(count, sheet.thumbnails ? 10 : 1000, 90);
    SheetWriter writer(sheet, commands);
    writer.Preamble();
    ForEachListRow(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path, progress,
                   [&](const ExportRow& row) { writer.Row(row); });
    const qint64 size = commands.Size();
    if (!commands.Close()) {
      fail(QStringLiteral("cannot write ") + DisplayPath(commandPath) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(commands.Error())));
    } else if (ListReadFailed) {
      fail(QStringLiteral("the listing could not be read to its end"));
    } else {
      // The window's wait window; the main window takes no input meanwhile.
      OutputWindow* const waitWindow = noAsk == 0 && size > WaitWindowBytes ? options.window : nullptr;
      if (waitWindow) waitWindow->OpenWriterWait(size);
      RunOptions writerRun;
      writerRun.workingDir = work;
      writerRun.timeLimitMs = WriterTimeLimitMs + int(std::min<qint64>(size >> 20, 1 << 20) * 1000);
      writerRun.keepStdout = false;
      writerRun.outputLimit = 1 << 20;
      writerRun.addressSpaceLimit = ToolAddressSpace;
      EscapePoll poll{QElapsedTimer(), 25};
      // In the window the wait keeps it painted and Escape (after the question) stops the writer.
      if (noAsk == 0) writerRun.cancel = [&poll] { return EscapeStopRequested(poll, 0); };
      const ProcessResult result = RunProcess(WriterProgram, {}, writerRun);
      if (waitWindow) waitWindow->CloseWriterWait();
      if (noAsk == 0 && options.window) options.window->BringForward();
      const bool wrote = result.Succeeded() || (result.outcome == ProcessResult::Exited && result.exitCode == WriterLossExit);
      if (result.outcome == ProcessResult::NotStarted) {
        fail(T(Text::TXT00467));
      } else if (result.outcome == ProcessResult::TimedOut) {
        fail(T(Text::TXT00468));
      } else if (result.outcome == ProcessResult::Cancelled) {
        fail(QStringLiteral("stopped"));
      } else if (!wrote) {
        const QString own = WriterMessage(result.err);
        fail(own.isEmpty() ? result.Reason(WriterProgram) : WriterProgram + QStringLiteral(": ") + own);
      } else {
        QString why;
        placed = SaveFileCopy(target, workbookPath, &why);
        targetFailed = !placed;
        if (!placed) fail(why);
        else if (result.exitCode == WriterLossExit) RecordWriterLosses(result.err);
      }
    }
  }
  ::unlink(NativePath(workbookPath).c_str());
  ::unlink(NativePath(commandPath).c_str());
  DeleteWorkFiles(QStringLiteral("TempThumb*.jpg"));
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();

  if (!placed) {
    ExportFailure = failure;
    if (targetFailed) {
      ReportExportFailure(target, noAsk);
      return false;
    }
    // Stopped by the user: nothing to tell.
    if (noAsk == 0 && failure != QLatin1String("stopped"))
      MessageRequester(T(Text::TXT00013), T(Text::TXT00460) + QStringLiteral("\r\n\r\n") + DisplayPath(failure), ReqOk | ReqIconError);
    return false;
  }
  ShowOutputLosses(noAsk, T(Text::TXT00325), T(Text::TXT00461));
  return true;
}
