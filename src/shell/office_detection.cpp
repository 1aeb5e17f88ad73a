#include "shell/office_detection.h"

#include <QDir>
#include <string>
#include <thread>

#include "base/state.h"
#include "common/file_read.h"
#include "common/thread_start.h"
#include "common/user_folders.h"
#include "platform/process.h"

namespace {

QStringList ApplicationFolders() {
  QStringList folders = LibrariesDataFolders();
  for (QString& f : folders) f = QDir::cleanPath(f) + QStringLiteral("/applications/");
  return folders;
}

// The Exec value of the entry's [Desktop Entry] group; empty when it has none.
QString ExecOf(const QString& file) {
  std::string bytes;
  if (!ReadRegularFile(file, 1 << 16, &bytes)) return QString();
  bool inEntry = false;
  for (const QString& raw : QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[')) inEntry = line == QLatin1String("[Desktop Entry]");
    else if (inEntry && line.startsWith(QLatin1String("Exec")) && line.mid(4).trimmed().startsWith(u'='))
      return line.mid(line.indexOf(u'=') + 1).trimmed();
  }
  return QString();
}

// The program an Exec line runs: its first word (quotes removed), past "env" and its settings.
QString ProgramOf(const QString& exec) {
  QStringList words;
  QString word;
  bool quoted = false;
  for (QChar c : exec) {
    if (c == u'"') quoted = !quoted;
    else if (c.isSpace() && !quoted) {
      if (!word.isEmpty()) words << word;
      word.clear();
    } else word += c;
  }
  if (!word.isEmpty()) words << word;
  int i = 0;
  if (i < words.size() && words[i].section(u'/', -1) == QLatin1String("env")) {
    ++i;
    while (i < words.size() && (words[i].contains(u'=') || words[i].startsWith(u'-'))) ++i;
  }
  return i < words.size() ? words[i].section(u'/', -1) : QString();
}

bool OfficeOpens(const QString& entry, const QStringList& programs) {
  return !entry.isEmpty() && DesktopEntryRuns(entry, programs) && !FindTool(QStringLiteral("soffice")).isEmpty();
}

}  // namespace

QString DefaultDesktopEntry(const QString& mimeType) {
  RunOptions options;
  options.timeLimitMs = 5000;
  options.keepStderr = false;
  options.addressSpaceLimit = ToolAddressSpace;
  const ProcessResult result = RunProcess(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType}, options);
  if (!result.Succeeded()) return QString();
  return QString::fromUtf8(result.out).section(u'\n', 0, 0).trimmed();
}

bool DesktopEntryRuns(const QString& id, const QStringList& programs) {
  if (id.isEmpty() || id.contains(QLatin1String("..")) || id.startsWith(u'/')) return false;
  // A desktop-file ID with "-" may stand for a subfolder: "kde4-foo.desktop" is kde4/foo.desktop.
  QStringList names{id};
  for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
    QString sub = id;
    sub[dash] = u'/';
    names << sub;
  }
  for (const QString& folder : ApplicationFolders())
    for (const QString& name : names) {
      const QString exec = ExecOf(folder + name);
      if (!exec.isEmpty()) return programs.contains(ProgramOf(exec));
    }
  return false;
}

void DetectOfficePrograms() {
  WordInstalled = ExcelInstalled = false;
  // xdg-mime is a shell script that takes a while: both questions at once keep the start short.
  // Without a thread to be had, one after the other.
  QString sheetEntry;
  const auto askSheet = [&] { sheetEntry = DefaultDesktopEntry(QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")); };
  std::thread sheet;
  const bool apart = StartThread(sheet, askSheet);
  const QString textEntry = DefaultDesktopEntry(QStringLiteral("application/vnd.oasis.opendocument.text"));
  if (apart) sheet.join();
  else askSheet();
  WriterInstalled = OfficeOpens(textEntry, {QStringLiteral("soffice"), QStringLiteral("libreoffice"), QStringLiteral("lowriter")});
  CalcInstalled = OfficeOpens(sheetEntry, {QStringLiteral("soffice"), QStringLiteral("libreoffice"), QStringLiteral("localc")});
}
