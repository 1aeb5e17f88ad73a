#include "engine/pdf_columns.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/formatting.h"
#include "common/control_samples.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "common/picture_depth.h"
#include "common/tool_losses.h"
#include "engine/content_branch.h"
#include "engine/listing_context.h"
#include "engine/pdf_read_ahead.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/gui/decoders.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/images.h"
#include "platform/process.h"
#include "platform/tool_failures.h"
#include "platform/tool_run_folder.h"

namespace {

// The image the colour block loads a page or a picture into.
constexpr int ColourProbeImage = 38;
// Pages 2 and 3 are examined only below this size.
constexpr qint64 PageImageSizeLimit = 2'097'152;

int colourTypePosition = 0, docsColourTypePosition = 0;

// A number at the start of a text ("." as decimal point); 0 when there is none.
double LeadingNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

QString OneDecimal(double value) { return PlainNumberText(value, 1); }

// The date rule: "D:" dates, ISO dates, or plain digits, each read from the value's start; the
// zone is ignored.
date64 PdfDate(const QString& value) {
  if (value.startsWith(QLatin1String("D:")))
    return ParseDate64(QStringLiteral("D:%yyyy%mm%dd%hh%ii%ss"), value.left(16));
  if (value.size() > 4 && value[4] == u'-')
    return ParseDate64(QStringLiteral("%yyyy-%mm-%ddT%hh:%ii:%ss"), value.left(19));
  return ParseDate64(QStringLiteral("%yyyy%mm%dd%hh%ii%ss"), value.left(14));
}

// The size rule: "595.276 x 841.89 pts (A4)" with the page's rotation in degrees.
void ApplyPageSize(const QString& pageSize, int rotation) {
  QString dims = pageSize;
  const qsizetype pts = dims.indexOf(QLatin1String(" pts"));
  if (pts >= 0) dims.truncate(pts);
  const qsizetype x = dims.indexOf(QLatin1String(" x "));
  if (x < 0) return;
  double width = LeadingNumber(dims.left(x)), height = LeadingNumber(dims.mid(x + 3));
  const int r = ((rotation % 360) + 360) % 360;
  if ((r > 45 && r < 135) || (r > 225 && r < 315)) std::swap(width, height);
  DocumentValues.widthInch = OneDecimal(width / 72.0);
  DocumentValues.heightInch = OneDecimal(height / 72.0);
  DocumentValues.widthCm = OneDecimal(width / 72.0 * 2.54);
  DocumentValues.heightCm = OneDecimal(height / 72.0 * 2.54);
  DocumentValues.pageFormat = PaperFormatName(DocumentValues.widthCm, DocumentValues.heightCm);
}

// The poppler tools' control requests: each reads the control PDF (one page of 72 by 72 points,
// one line in Helvetica) and must give one value of it.
QList<QByteArray> Lines(const QByteArray& out) {
  QList<QByteArray> lines = out.split('\n');
  for (QByteArray& line : lines) line = line.trimmed();
  return lines;
}
bool InfoReadSample(const QByteArray& out) {
  for (const QByteArray& line : Lines(out))
    if (line.startsWith("Pages:") && line.mid(6).trimmed() == QByteArray::number(ControlSamplePages)) return true;
  return false;
}
bool FontsReadSample(const QByteArray& out) {
  for (const QByteArray& line : Lines(out))
    if (line.startsWith(QByteArray(ControlSampleFont) + ' ')) return true;
  return false;
}
// The page at ControlSamplePixels dots per inch, as a PPM picture on its output.
bool PagesReadSample(const QByteArray& out) {
  const QByteArray side = QByteArray::number(ControlSamplePixels);
  return out.startsWith("P6\n" + side + ' ' + side + '\n');
}

// The shapes of the answers to files: pdfinfo's always holds the page count; pdffonts' begins with
// its heading ("name ... type ...") and the rule under it, also for a file without fonts.
AnswerShape InfoShape(const ProcessResult& r) {
  for (const QByteArray& line : Lines(r.out))
    if (line.startsWith("Pages:")) return AnswerShape::Right;
  return AnswerShape::Wrong;
}
AnswerShape FontsShape(const ProcessResult& r) {
  const QList<QByteArray> lines = Lines(r.out);
  return lines.size() >= 2 && lines[0].startsWith("name") && lines[0].contains("type") && lines[1].startsWith("---")
             ? AnswerShape::Right
             : AnswerShape::Wrong;
}

// A document that needs a password to be opened: the tools say so and end with 1.
bool NeedsPassword(const ProcessResult& r) {
  if (r.exitCode != 1) return false;
  for (const QByteArray& line : Lines(r.err))
    if (line == "Command Line Error: Incorrect password") return true;
  return false;
}

FileTool PopplerTool(const char* name) {
  const QLatin1StringView program(name);
  FileTool tool;
  tool.failedWithAnswer = NeedsPassword;
  tool.program = program;
  tool.control = {FileTool::SampleArgument};
  tool.sample = ControlSample::Document;
  tool.answeredRight = InfoReadSample;
  tool.shape = InfoShape;
  tool.probeCeilingMs = AnswerCeilingMs(FileToolProbeBudgetMs);
  if (program == QLatin1String("pdffonts")) {
    tool.answeredRight = FontsReadSample;
    tool.shape = FontsShape;
  }
  if (program == QLatin1String("pdftoppm")) {
    tool.control = QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QString::number(ControlSamplePixels),
                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                               FileTool::SampleArgument};
    tool.answeredRight = PagesReadSample;
    tool.shape = nullptr;  // the caller's: the pictures it was to write
  }
  return tool;
}

// The limits are processor time, with wall-clock ceilings for a tool that spends none, so that a
// busy machine reads the same values as a quiet one.
RunOptions InfoToolOptions(const ToolInputFile& input) {
  RunOptions o;
  o.cpuLimitMs = PdfToolTimeLimitMs;
  o.timeLimitMs = AnswerCeilingMs(PdfToolTimeLimitMs);
  if (PdfToolIdleLimitMs > 0) {
    o.idleCpuLimitMs = PdfToolIdleLimitMs;
    o.idleLimitMs = AnswerCeilingMs(PdfToolIdleLimitMs);
  }
  o.outputLimit = 4 << 20;
  o.addressSpaceLimit = DocumentToolAddressSpace;
  o.keepDescriptors = {input.Descriptor()};
  return o;
}

}  // namespace

QString PaperFormatName(const QString& widthCm, const QString& heightCm) {
  float w = float(LeadingNumber(widthCm)), h = float(LeadingNumber(heightCm));
  if (w == 0.0f || h == 0.0f) return QString();
  QString mark = QStringLiteral("|");
  if (w > h) {
    std::swap(w, h);
    mark = QString(QChar(0x2014));
  }
  for (const PaperSize& p : PaperSizeTable)
    if (p.width - 0.2f < w && w < p.width + 0.2f && p.height - 0.2f < h && h < p.height + 0.2f)
      return p.name + u' ' + mark;
  return mark;
}

void ReadPdfInfoLines(const QByteArray& output, const QByteArray& errors, bool failed) {
  struct Label {
    const char* text;
    QString DocumentValuesRecord::*field;  // null: a date or the page size
  };
  static const Label labels[] = {
      {"Title:", &DocumentValuesRecord::title},         {"Pages:", &DocumentValuesRecord::pages},
      {"Subject:", &DocumentValuesRecord::subject},     {"Keywords:", &DocumentValuesRecord::keywords},
      {"Author:", &DocumentValuesRecord::author},       {"CreationDate:", nullptr},
      {"ModDate:", nullptr},                            {"Encrypted:", &DocumentValuesRecord::encryption},
      {"PDF version:", &DocumentValuesRecord::version}, {"Producer:", &DocumentValuesRecord::software},
      {"Page size:", &DocumentValuesRecord::pageSize},  {"Page rot:", nullptr},
  };
  int rotation = 0;
  for (QByteArray line : output.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    const QString text = QString::fromUtf8(line);
    for (const Label& l : labels) {
      const QLatin1StringView label(l.text);
      if (!text.startsWith(label)) continue;
      // The tool pads its labels; the value is what follows, blanks trimmed.
      const QString value = text.mid(label.size()).trimmed();
      if (l.field) DocumentValues.*l.field = value;
      else if (label == QLatin1String("CreationDate:")) DocumentValues.created = PdfDate(value);
      else if (label == QLatin1String("ModDate:")) DocumentValues.modified = PdfDate(value);
      else rotation = int(LeadingNumber(value));
      break;
    }
  }
  // Older tools name a turned page in its size.
  static const QRegularExpression rotated(QStringLiteral("\\(rotated (\\d+) degrees\\)"));
  const QRegularExpressionMatch m = rotated.match(DocumentValues.pageSize);
  if (m.hasMatch()) rotation = m.captured(1).toInt();
  if (!DocumentValues.pageSize.isEmpty()) ApplyPageSize(DocumentValues.pageSize, rotation);
  // A document that needs a password to open says only that much.
  if (failed) {
    const QByteArray first = errors.left(errors.indexOf('\n') < 0 ? errors.size() : errors.indexOf('\n')).trimmed();
    if (first == "Command Line Error: Incorrect password") DocumentValues.encryption = QStringLiteral("yes");
  }
}

PdfToolAnswers RunPdfTools(const QString& path, bool fonts, const std::function<bool()>& cancel) {
  return RunPdfTools(ToolInputFile(path), fonts, cancel);
}

PdfToolAnswers RunPdfTools(const ToolInputFile& input, bool fonts, const std::function<bool()>& cancel) {
  PdfToolAnswers a;
  struct stat st{};
  if (!input.Valid() || ::fstat(input.Descriptor(), &st) != 0) return a;
  a.opened = true;
  a.device = st.st_dev;
  a.inode = st.st_ino;
  a.size = st.st_size;
  a.modified = st.st_mtim;
  RunOptions o = InfoToolOptions(input);
  o.cancel = cancel;
  a.info = RunFileTool(PopplerTool("pdfinfo"),
                       {QStringLiteral("-rawdates"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), input.Argument()},
                       o, &a.infoLost);
  a.fontsRun = fonts;
  if (fonts) a.fonts = RunFileTool(PopplerTool("pdffonts"), {input.Argument()}, o, &a.fontsLost);
  return a;
}

bool PdfAnswersStillHold(const PdfToolAnswers& a, const QString& path) {
  struct stat st{};
  if (!a.opened || ::stat(ReachablePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_dev == a.device && st.st_ino == a.inode && st.st_size == a.size &&
         st.st_mtim.tv_sec == a.modified.tv_sec && st.st_mtim.tv_nsec == a.modified.tv_nsec;
}

void ReadPdfDocument(const QString& path, bool readability) {
  DocumentValues.unitLabel = QStringLiteral("Pages");
  PdfToolAnswers a;
  // A worker that found no descriptor free for a tool left the file to this thread, which can
  // have the listing give some back.
  const auto short_ = [](const std::optional<ToolLossCause>& lost) { return lost == ToolLossCause::ShortOfResources; };
  // A stop while a worker's tool was waited for (one that hangs takes its limit) gives the file up.
  const PdfTaken taken = TakePdfAnswers(path, readability, &a, ListingStopRequested);
  if (taken == PdfTaken::Stopped) return;
  if (taken != PdfTaken::Taken || !PdfAnswersStillHold(a, path) || short_(a.infoLost) || short_(a.fontsLost))
    a = RunPdfTools(path, readability, ListingStopRequested);
  if (!a.opened) return;

  if (a.infoLost) NoteToolLoss(QStringLiteral("pdfinfo"), *a.infoLost, path, a.info.startError);
  else ReadPdfInfoLines(a.info.out, a.info.err, !a.info.Succeeded());

  if (!readability) return;
  if (a.fontsLost) NoteToolLoss(QStringLiteral("pdffonts"), *a.fontsLost, path, a.fonts.startError);
  // Only a document the font tool could read is judged: one that needs a password, is damaged
  // or hangs says nothing about its text.
  if (!a.fonts.Succeeded()) return;
  // Font lines name their kind ("Type 1", "TrueType", "CID Type 0C"); the heading says "type".
  int count = 0;
  for (const QByteArray& line : a.fonts.out.split('\n'))
    if (line.contains("Type")) ++count;
  ContentValues.readability = count > 0 ? QStringLiteral("text") : QStringLiteral("image");
}

QString ColourKindText(int code) {
  switch (code) {
    case ColourKindColour: return QStringLiteral("color");
    case ColourKindGrey: return QStringLiteral("grayscale");
    case ColourKindTwoLevels: return QStringLiteral("b/w");
    case ColourKindFewLevels: return QStringLiteral("b/w ~");
    default: return QString();
  }
}

namespace {

// The page pictures pdftoppm wrote into `folder`, by page: "page-1.png", or with as many digits
// as the page count has ("page-01.png"); "page.png" of a single page is page 0. Read by the
// folder's bytes: a cache folder's name need not be UTF-8.
std::map<int, QString> PagePictures(const QString& folder) {
  std::map<int, QString> pages;
  DIR* dir = ::opendir(NativePath(folder).c_str());
  if (!dir) return pages;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "page.png") {
      pages[0] = folder + QStringLiteral("page.png");
      continue;
    }
    if (name.size() < 10 || name.substr(0, 5) != "page-" || name.substr(name.size() - 4) != ".png") continue;
    const std::string_view digits = name.substr(5, name.size() - 9);
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pages[std::stoi(std::string(digits))] = folder + PathFromNative(std::string(name));
  }
  ::closedir(dir);
  return pages;
}

// What a page picture shows: its colour kind, or that it is too large to be decoded here (a page
// of more than about 40 inches a side at 100 dots per inch), or that it does not decode at all.
struct PageLook {
  enum Outcome { Decoded, BeyondBudget, Undecodable };
  Outcome outcome = Undecodable;
  int kind = ColourKindNone;
};

PageLook LookAtPage(const QString& picture) {
  PageLook look;
  if (LoadImage(ColourProbeImage, picture)) {
    look.outcome = PageLook::Decoded;
    look.kind = ImageColourKind(ColourProbeImage);
  } else {
    std::string head;
    struct stat st{};
    if (ReadRegularFile(picture, 64, &head, &st) && PngBeyondBudget(head, size_t(st.st_size)))
      look.outcome = PageLook::BeyondBudget;
  }
  FreeImage(ColourProbeImage);
  return look;
}

qint64 NativeFileSize(const QString& path) {
  struct stat st{};
  return ::stat(NativePath(path).c_str(), &st) == 0 ? qint64(st.st_size) : -1;
}

// A run of pdftoppm for pages of a document, into a folder of its own.
struct PageRun {
  explicit PageRun(const ToolInputFile& input) : input(input) {}
  const ToolInputFile& input;
  ToolRunFolder folder{QStringLiteral("PdfRun")};
  std::map<int, QString> pages;  // the pictures it wrote (PagePictures)
  PageLook first;                // its answer's look
  bool outOfMemory = false;      // it said it had no memory for a page
  ProcessResult result;
  std::optional<ToolLossCause> lost;

  // Draws the pages `pageArguments` choose, at their size; the answer is the picture of page
  // `answer`, which must decode here or be a whole picture too large for that. A page it has no
  // memory for it draws as a single pixel, says so and still ends with 0. False when it gave no
  // answer; `lost` then says why when that loses the file.
  bool Draw(const QStringList& pageArguments, int answer) {
    if (!folder.Valid()) return false;
    RunOptions o;
    o.keepDescriptors = {input.Descriptor()};
    o.cpuLimitMs = PdfPageImageLimitMs;
    o.timeLimitMs = AnswerCeilingMs(PdfPageImageLimitMs);
    o.keepStdout = false;
    o.outputLimit = 1 << 20;
    // A page of 200 by 200 inches would take more than a gigabyte at 100 dots per inch.
    o.addressSpaceLimit = DocumentToolAddressSpace;
    // The windows stay painted while the pages are made; Escape ends the run at once and is not
    // taken as a wish to stop the listing.
    o.cancel = [] { return ListingRunHost().EscapePressed(); };
    FileTool tool = PopplerTool("pdftoppm");
    tool.shape = [this, answer](const ProcessResult& r) {
      if (r.err.contains("Out of memory")) {
        outOfMemory = true;
        return AnswerShape::OutOfMemory;
      }
      pages = PagePictures(folder.Path());
      if (!pages.count(answer)) return AnswerShape::Wrong;
      first = LookAtPage(pages.at(answer));
      return first.outcome == PageLook::Undecodable ? AnswerShape::Wrong : AnswerShape::Right;
    };
    // Its messages are kept (not "-q"): the word that a document needs a password is an answer.
    const QStringList args = QStringList{QStringLiteral("-png"), QStringLiteral("-aa"), QStringLiteral("no"),
                                         QStringLiteral("-aaVector"), QStringLiteral("no")} +
                             pageArguments + QStringList{input.Argument(), folder.Path() + QStringLiteral("page")};
    result = RunFileTool(tool, args, o, &lost);
    return result.Succeeded();
  }
};

// The size pages are drawn at when they are too large for the usual one: a side every picture's
// budget holds (pdftoppm may round a side up).
QStringList WithinEveryBudget(int firstPage, int lastPage) {
  return {QStringLiteral("-scale-to"), QString::number(SideWithinEveryBudget() * 15 / 16), QStringLiteral("-f"),
          QString::number(firstPage), QStringLiteral("-l"), QString::number(lastPage)};
}

}  // namespace

int PdfPagesColourKind(const QString& path) {
  const ToolInputFile input(path);
  if (!input.Valid()) return ColourKindNone;
  auto noteLoss = [&path](const PageRun& run) {
    if (run.lost) NoteToolLoss(QStringLiteral("pdftoppm"), *run.lost, path, run.result.startError);
  };
  // The first three pages at 100 dots per inch.
  auto usual = std::make_unique<PageRun>(input);
  if (!usual->folder.Valid()) return ColourKindNone;
  bool answered = usual->Draw({QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
                               QStringLiteral("-l"), QStringLiteral("3")},
                              1);
  // A page the tool had no memory for (larger than its address space holds at that size): the
  // three pages are drawn once more, each within every picture's budget.
  if (!answered && usual->outOfMemory) {
    auto smaller = std::make_unique<PageRun>(input);
    if (smaller->Draw(WithinEveryBudget(1, 3), 1)) {
      usual = std::move(smaller);
      answered = true;
    }
  }
  noteLoss(*usual);
  if (!answered) return ColourKindNone;

  // A picture too large to be decoded here (a page of more than about 40 inches a side) is that
  // page drawn once more, alone, within every picture's budget; one that does not decode at all,
  // where this process's own limit held the tool, was short of memory. A page that still gives
  // nothing leaves the file without its value for want of memory.
  bool unloaded = false;
  auto kindOf = [&](int page, const PageLook& look) {
    if (look.outcome == PageLook::Decoded) return look.kind;
    if (look.outcome == PageLook::Undecodable) {
      if (usual->result.addressSpaceShort) unloaded = true;
      return int(ColourKindNone);
    }
    PageRun alone(input);
    const bool drawn = alone.Draw(WithinEveryBudget(page, page) + QStringList{QStringLiteral("-singlefile")}, 0);
    noteLoss(alone);
    if (drawn && alone.first.outcome == PageLook::Decoded) return alone.first.kind;
    if (drawn) unloaded = true;
    return int(ColourKindNone);
  };
  int code = kindOf(1, usual->first);
  for (int n = 2; n <= 3 && code > ColourKindColour; ++n) {
    if (!usual->pages.count(n)) continue;
    const qint64 size = NativeFileSize(usual->pages[n]);
    if (size <= 0 || size >= PageImageSizeLimit) continue;
    if (kindOf(n, LookAtPage(usual->pages[n])) == ColourKindColour) code = ColourKindColour;
  }
  if (unloaded) {
    NoteToolLoss(QStringLiteral("pdftoppm"), ToolLossCause::ShortOfMemory, path);
    return ColourKindNone;
  }
  return code;
}

QString PictureColourText(const QString& path) {
  if (!LoadImage(ColourProbeImage, path)) return QString();
  QString text;
  // A picture of more than 32 bits per pixel is taken for colour without looking at it.
  if (PictureFileDepth(path) > 32) text = QStringLiteral("color");
  else text = ColourKindText(ImageColourKindFast(ColourProbeImage));
  FreeImage(ColourProbeImage);
  return text;
}

void PrepareColourColumns() {
  colourTypePosition = docsColourTypePosition = 0;
  const auto ext = ActiveColumnMap.constFind(QStringLiteral("EXT ColorType"));
  if (ext != ActiveColumnMap.cend()) colourTypePosition = ext->position;
  const auto docs = ActiveColumnMap.constFind(QStringLiteral("DOCS ColorType"));
  if (docs != ActiveColumnMap.cend()) docsColourTypePosition = docs->position;
}

void FillColourColumns(const QString& path, const QString& name, RowCells& cells) {
  if (!colourTypePosition && !docsColourTypePosition) return;
  const QString extension = EntryExtensionText(name);
  QString text;
  if (extension == QLatin1String("/pdf/")) {
    text = ColourKindText(PdfPagesColourKind(path));
  } else if (extension.size() > 2 &&
             QLatin1StringView("/jpg/jp2/jpeg/tif/tiff/png/bmp/gif/tga/").contains(extension)) {
    text = PictureColourText(path);
  }
  if (text.isEmpty()) return;
  if (colourTypePosition) cells.Set(colourTypePosition, text);
  if (docsColourTypePosition) cells.Set(docsColourTypePosition, text);
}
