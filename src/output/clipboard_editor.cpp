#include "output/clipboard_editor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "common/work_folders.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "output/output_options.h"
#include "output/state.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/process.h"

namespace {


// The loss of the editor output: the list is in the editor, but its copy is not on the clipboard.
const Text::TextKey ClipboardMissed = Text::TXT00473;

// The fields of a row one after the other, empty ones once the row has no more.
class Fields {
 public:
  explicit Fields(const QString& text) : text_(text) {}
  QStringView Next() {
    if (from_ > text_.size()) return {};
    qsizetype tab = text_.indexOf(u'\t', from_);
    if (tab < 0) tab = text_.size();
    const QStringView field = QStringView(text_).mid(from_, tab - from_);
    from_ = tab + 1;
    return field;
  }

 private:
  const QString& text_;
  qsizetype from_ = 0;
};

// One field line: each field padded or cut to its column's width, or without the blanks that pad
// it; the separator between them; no trailing blanks but those of a value (a name "b ").
void AppendFieldLine(QString& out, const ExportRow& row, const std::vector<int>& widths, const QString& separator,
                     bool align) {
  const qsizetype start = out.size();
  qsizetype kept = start;  // the end of the last value's own blanks
  const int columns = std::max<int>(0, int(widths.size()) - 1);
  Fields fields(row.text);
  for (int i = 1; i <= columns; ++i) {
    const QStringView field = fields.Next();
    const QStringView value = row.Value(field, i - 1);
    if (align) {
      const qsizetype width = std::max(0, widths[std::size_t(i)]);
      const qsizetype at = out.size();
      out += field.left(width);
      if (field.size() < width) out += QString(width - field.size(), u' ');
      if (!value.isEmpty()) kept = at + std::min(width, qsizetype(value.data() - field.data()) + value.size());
    } else {
      out += value;
      if (!value.isEmpty()) kept = out.size();
    }
    out += separator;
  }
  // Only the last separator goes, then the blanks it leaves.
  if (columns > 0) out.chop(separator.size());
  qsizetype end = out.size();
  while (end > std::max(start, kept) && out[end - 1] == u' ') --end;
  out.truncate(end);
}

// The clipboard of a run that ends at once is served on by a tool that stays behind: wl-copy on
// Wayland, xclip on X11, each given the text on its input, never through a shell.
bool HandToClipboardTool(const QString& text, QString* why) {
  QString program;
  QStringList args;
  if (!qgetenv("WAYLAND_DISPLAY").isEmpty() && !(program = FindTool(QStringLiteral("wl-copy"))).isEmpty()) {
    args = {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")};
  } else if (!qgetenv("DISPLAY").isEmpty() && !(program = FindTool(QStringLiteral("xclip"))).isEmpty()) {
    args = {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-in")};
  } else {
    *why = QStringLiteral("no clipboard can be reached: a batch run needs wl-copy (Wayland) or xclip (X11) and a display");
    return false;
  }
  RunOptions options;
  options.input = text.toUtf8();
  // The tool leaves a child behind that serves the clipboard: it must not hold our pipes, and it
  // stays when the tool ends.
  options.leavesHolder = true;
  options.keepStdout = false;
  options.keepStderr = false;
  options.timeLimitMs = 15000;
  options.addressSpaceLimit = TextHolderAddressSpace(options.input.size());
  const ProcessResult result = RunProcess(program, args, options);
  if (!result.Succeeded()) {
    *why = result.Reason(FileNamePart(program));
    return false;
  }
  return true;
}

bool PutOnClipboard(const QString& text, int noAsk, QString* why) {
  if (noAsk != 0) return HandToClipboardTool(text, why);
  SetClipboardText(text);
  return true;
}

// Undoes the escapes of a desktop entry's string value (\s \n \t \r \\).
QString UnescapeDesktopValue(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != u'\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const QChar c = value[++i];
    if (c == u's') out += u' ';
    else if (c == u'n') out += u'\n';
    else if (c == u't') out += u'\t';
    else if (c == u'r') out += u'\r';
    else if (c == u'\\') out += c;
    else out += QString(u'\\') + c;  // inside Exec, the quoting escapes the splitter undoes
  }
  return out;
}

// The value of `key` in the [Desktop Entry] group of a desktop file's text.
QString DesktopValue(const QString& entry, const QString& key) {
  bool inGroup = false;
  for (const QString& raw : entry.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[')) {
      inGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inGroup || !line.startsWith(key)) continue;
    const QString rest = line.mid(key.size()).trimmed();
    if (rest.startsWith(u'=')) return rest.mid(1).trimmed();
  }
  return {};
}

}  // namespace

bool BuildListText(const OutputOptions& options, QString* text, int noAsk) {
  text->clear();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  if (!OpenListDatabase(&listing)) {
    ExportFailure = QStringLiteral("there is no listing to copy");
    return false;
  }
  ShowWaitCursor();
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 100);
  const QString separator = options.columnSeparator.isEmpty() ? QStringLiteral("\t") : options.columnSeparator;
  const bool align = options.alignWithBlanks;
  const std::vector<int>& widths = listing.columnWidths;
  qint64 lineWidth = 0;
  for (std::size_t i = 1; i < widths.size(); ++i) lineWidth += widths[i] + separator.size();
  if (!listing.options.folders && !listing.options.files) lineWidth = 520;
  bool built = true;
  try {
    // A first estimate only: the text grows beyond it where headings or sums are longer.
    text->reserve(qsizetype(std::min<qint64>(qint64(count) * (lineWidth + 2) + 4096, qint64(1) << 26)));
    ForEachListRow(ListRowReader::Text | ListRowReader::TextAsStored | ListRowReader::Marker, progress,
                   [&](const ExportRow& row) {
                     const QString& marker = row.marker;
                     if (marker == QLatin1String("T")) {
                       AppendFieldLine(*text, row, widths, separator, align);
                     } else if (marker == QLatin1String("Z") || marker == QLatin1String("S") || marker == QLatin1String("X")) {
                       *text += row.text;
                     } else if (marker.isEmpty() && !row.text.isEmpty() && row.text != QLatin1String(" ")) {
                       AppendFieldLine(*text, row, widths, separator, align);
                     }
                     *text += QLatin1String("\r\n");
                   });
  } catch (const std::bad_alloc&) {
    text->clear();
    text->squeeze();
    built = false;
    ExportFailure = QStringLiteral("not enough memory for the text of the listing");
    MessageRequester(T(Text::TXT00013), T(Text::TXT00003), ReqOk);
  }
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  if (built && ListReadFailed) ExportFailure = QStringLiteral("the listing could not be read to its end");
  return built && !ListReadFailed;
}

bool CopyListToClipboard(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  QString text;
  if (!BuildListText(options, &text, noAsk)) return false;
  QString why;
  if (!PutOnClipboard(text, noAsk, &why)) {
    ExportFailure = why;
    if (noAsk == 0) MessageRequester(T(Text::TXT00013), why, ReqOk | ReqIconError);
    return false;
  }
  return true;
}

QStringList ExpandDesktopExec(const QString& exec, const QString& file, const QString& entryFile) {
  // Split at blanks outside double quotes; inside them a backslash keeps the next character.
  QStringList words;
  QString word;
  bool quoted = false, inWord = false;
  const QString value = UnescapeDesktopValue(exec);
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < value.size()) word += value[++i];
      else if (c == u'"') quoted = false;
      else word += c;
    } else if (c == u'"') {
      quoted = inWord = true;
    } else if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;

  QStringList args;
  bool filePlaced = false;
  for (const QString& w : words) {
    QString out;
    bool dropped = false;
    for (qsizetype i = 0; i < w.size(); ++i) {
      if (w[i] != u'%' || i + 1 == w.size()) {
        out += w[i];
        continue;
      }
      const QChar code = w[++i];
      if (code == u'%') {
        out += u'%';
      } else if (code == u'f' || code == u'F' || code == u'u' || code == u'U') {
        if (!filePlaced) out += file;
        else dropped = true;
        filePlaced = true;
      } else if (code == u'k') {
        out += entryFile;
      } else {
        dropped = true;  // icon, name and the deprecated codes: nothing to give
      }
    }
    if (!(dropped && out.isEmpty())) args << out;
  }
  if (!args.isEmpty() && !filePlaced) args << file;
  return args;
}

QStringList DesktopTextEditorCommand(const QString& file) {
  const QString xdgMime = FindTool(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {};
  RunOptions options;
  options.timeLimitMs = 10000;
  options.keepStderr = false;
  options.addressSpaceLimit = ToolAddressSpace;
  const ProcessResult result =
      RunProcess(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")}, options);
  const QString id = QString::fromUtf8(result.out).section(u'\n', 0, 0).trimmed();
  if (!result.Succeeded() || !id.endsWith(QLatin1String(".desktop")) || id.contains(u'/') || id.startsWith(u'.'))
    return {};
  // A desktop id with dashes may stand for a file in a subfolder ("vendor-editor" = vendor/editor).
  QStringList names{id};
  for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1))
    names << QString(id).replace(dash, 1, u'/');
  for (const QString& folder : LibrariesDataFolders()) {
    for (const QString& name : names) {
      const QString entryFile = folder + QStringLiteral("applications/") + name;
      std::string bytes;
      if (!ReadRegularFile(entryFile, 1 << 20, &bytes)) continue;
      const QString entry = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
      QStringList args = ExpandDesktopExec(DesktopValue(entry, QStringLiteral("Exec")), file, entryFile);
      if (args.isEmpty()) return {};
      const QString program = args.first().contains(u'/') ? args.first() : FindTool(args.first());
      if (program.isEmpty() || !QFileInfo(program).isExecutable()) return {};
      args.first() = program;
      if (DesktopValue(entry, QStringLiteral("Terminal")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        // A terminal program needs a terminal around it.
        const QString terminal = FindTool(QStringLiteral("x-terminal-emulator"));
        if (terminal.isEmpty()) return {};
        args = QStringList{terminal, QStringLiteral("-e")} + args;
      }
      return args;
    }
  }
  return {};
}

QStringList EditorCommand(const QString& editor, const QString& file) {
  if (editor.toLower() == QLatin1String("notepad.exe")) return DesktopTextEditorCommand(file);
  QString program = editor;
  if (!program.contains(u'/')) program = FindTool(program);
  const QFileInfo info(program);
  if (program.isEmpty() || !info.isFile() || info.size() <= 0 || !info.isExecutable()) return {};
  return {program, file};
}

namespace {
constexpr char EditorFileStem[] = "Listing-";
constexpr char EditorFileEnding[] = ".txt";

// A new empty file "Listing-<date>-<time>-XXXXXX.txt" in `folder`, its name made exclusively
// (runs in the same second each get their own); empty with `why` when none can be made.
QString MakeEditorFile(const QString& folder, QString* why) {
  if (folder.isEmpty()) {
    *why = QStringLiteral("no private folder of Tabulon can be made in the cache or temporary folder");
    return QString();
  }
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  std::string pattern = NativePath(folder + QLatin1String(EditorFileStem) + stamp + QStringLiteral("-XXXXXX") +
                                   QLatin1String(EditorFileEnding));
  const int fd = ::mkstemps(pattern.data(), int(std::strlen(EditorFileEnding)));
  if (fd < 0) {
    *why = DisplayPath(folder) + QStringLiteral(": ") + ErrorText(errno);
    return QString();
  }
  ::close(fd);
  return PathFromNative(pattern);
}
}  // namespace

void RemoveOldEditorFiles() {
  const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
  for (const QString& folder : LastingWorkFolders()) {
    const int dir = ::open(NativePath(NoSlash(folder)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = dir >= 0 ? ::fdopendir(dir) : nullptr;
    if (!d) {
      if (dir >= 0) ::close(dir);
      continue;
    }
    // Removing entries while reading the folder may skip some, so the names are gathered first.
    std::vector<std::string> old;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      const size_t ending = std::strlen(EditorFileEnding);
      if (name.rfind(EditorFileStem, 0) != 0 || name.size() <= ending ||
          name.compare(name.size() - ending, ending, EditorFileEnding) != 0)
        continue;
      struct stat st{};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid() && st.st_mtime < dayAgo)
        old.push_back(name);
    }
    for (const std::string& name : old) ::unlinkat(::dirfd(d), name.c_str(), 0);
    ::closedir(d);
  }
}

bool OpenListInEditor(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  auto cannotWrite = [noAsk](const QString& why) {
    ExportFailure = why;
    if (noAsk == 0) MessageRequester(T(Text::TXT00013), T(Text::TXT00484) + QStringLiteral("\r\n\r\n") + why, ReqOk | ReqIconError);
    return false;
  };
  // The editor reads the file after a batch run has ended: never in a folder the run removes,
  // nor in the runtime folder, which lives in memory.
  QString why;
  const QString file = MakeEditorFile(LastingWorkFolder(), &why);
  if (file.isEmpty()) return cannotWrite(why);
  // What is not handed to the editor goes again.
  struct Unhanded {
    std::string path;
    bool handed = false;
    ~Unhanded() {
      if (!handed) ::unlink(path.c_str());
    }
  } unhanded{NativePath(file)};
  const QStringList command = EditorCommand(options.editor, file);
  if (command.isEmpty()) {
    // The default setting names no program of this system: the message says what was looked for.
    const QString wanted =
        options.editor.toLower() == QLatin1String("notepad.exe") ? T(Text::TXT00487) : DisplayPath(options.editor);
    ExportFailure = QStringLiteral("the text editor was not found: ") + wanted;
    if (noAsk == 0) MessageRequester(T(Text::TXT00013), T(Text::GAD00179) + QStringLiteral("\r\n") + wanted, ReqOk);
    return false;
  }
  QString text;
  if (!BuildListText(options, &text, noAsk)) return false;
  if (!SaveWholeFile(file, text.toUtf8(), &why)) return cannotWrite(why);
  // The clipboard gets the text as well; the editor does not depend on it, but a copy that did
  // not get there is said.
  if (!PutOnClipboard(text, noAsk, &why)) RecordOutputLoss(ClipboardMissed, why);
  if (!StartDetached(command.first(), command.mid(1))) {
    ExportFailure = QStringLiteral("the text editor ") + command.first() + QStringLiteral(" could not be started");
    if (noAsk == 0) MessageRequester(T(Text::TXT00013), T(Text::GAD00179) + QStringLiteral("\r\n") + command.first(), ReqOk);
    ClearOutputLosses();
    return false;
  }
  unhanded.handed = true;
  ShowOutputLosses(noAsk, T(Text::TXT00013), T(Text::TXT00474));
  return true;
}
