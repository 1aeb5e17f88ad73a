#include "shell/shell_integration.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "base/state.h"
#include "base/text_table.h"
#include "common/embedded.h"
#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/desktop_entry.h"
#include "platform/desktop_open.h"
#include "platform/gui/events.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/process.h"
#include "shell/registry.h"
#include "ui/gadgets.h"
#include "ui/list_chooser.h"
#include "ui/properties_window.h"
#include "ui/text_input.h"

namespace {

QString Key(const char* form, const char* part = "") {
  return QString::fromLatin1(form) + QStringLiteral("\\shell\\") + T(Text::Program_Name) + QString::fromLatin1(part);
}
const char* const CurrentForm = "Folder";
const char* const OlderForm = "Directory";

void Message(const QString& text, int flags = ReqOk) { MessageRequester(T(Text::TXT00013), text, flags); }

// A data folder others may change gets nothing of the entry, nor loses anything: said, with why.
bool DataFolderRefused() {
  const QString refusal = UserDataFolderRefusal();
  if (refusal.isEmpty()) return false;
  Message(T(Text::TXT00102) + QStringLiteral("\r\n\r\n") + refusal, ReqOk | ReqIconWarning);
  return true;
}

// A folder of the data folder; on a new account the folders that lead to it (~/.local/share)
// are made first, private as every folder of ours.
bool MakeDataFolder(const QString& folder) {
  MakeMissingParents(folder);
  return QDir().mkpath(folder);
}

// The running program's own file: what the entries start.
QString ProgramFile() { return QCoreApplication::applicationFilePath(); }

DesktopEntry FolderEntry() {
  DesktopEntry entry;
  entry.name = T(Text::TXT00100);
  entry.program = ProgramFile();
  entry.arguments = {QStringLiteral("%f")};
  entry.icon = ProgramIconFile();
  entry.mimeTypes = QStringLiteral("inode/directory;");
  // Offered for folders only, not as a program of its own in the menus.
  entry.noDisplay = true;
  return entry;
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(NativePath(path).c_str(), &st) == 0;
}

// Removes one form of the entry: its command key, then (only when that went) its key, and its
// file. True when something of it existed and nothing of it is left.
bool RemoveForm(const char* form, const QString& file) {
  const bool existed = KeyStoreKeyExists(RootKey::ClassesRoot, Key(form)) || Exists(file);
  if (RegistryDeleteKey(RootKey::ClassesRoot, Key(form, "\\command"), 0) == 1)
    RegistryDeleteKey(RootKey::ClassesRoot, Key(form), 0);
  QFile::remove(file);
  const bool gone = !KeyStoreKeyExists(RootKey::ClassesRoot, Key(form)) && !Exists(file);
  return existed && gone;
}

QString FirstLine(const QByteArray& bytes) {
  const QString text = QString::fromLocal8Bit(bytes).trimmed();
  return text.section(u'\n', 0, 0).trimmed();
}

// Runs gio; an empty text when it succeeded, else why not.
QString RunGio(const QStringList& args, QByteArray* out = nullptr) {
  const QString gio = FindTool(QStringLiteral("gio"));
  if (gio.isEmpty()) return QStringLiteral("gio: not found");
  RunOptions options;
  options.timeLimitMs = 120000;
  options.addressSpaceLimit = ToolAddressSpace;
  // The windows stay painted while a server answers; Escape gives up.
  options.cancel = [] { return PollEscapeOnly(); };
  const ProcessResult result = RunProcess(gio, args, options);
  if (result.Succeeded()) {
    if (out) *out = result.out;
    return QString();
  }
  QString why = result.Reason(gio);
  const QString said = FirstLine(result.err);
  if (!said.isEmpty()) why += QStringLiteral(": ") + said;
  return why;
}

void ReportGioFailure(const QString& why) {
  Message(T(Text::TXT00496) + QStringLiteral("\r\n\r\n") + why, ReqOk | ReqIconWarning);
}

QString MenuCaption(int item) {
  QString caption = GetMenuItemText(MainMenu, item);
  caption.remove(u'&');
  while (caption.endsWith(u'.')) caption.chop(1);
  return caption.trimmed();
}

}  // namespace

QString FolderEntryFile() { return UserApplicationsFolder() + T(Text::Program_Short) + QStringLiteral("-folder.desktop"); }
QString OlderFolderEntryFile() {
  return UserApplicationsFolder() + T(Text::Program_Short) + QStringLiteral("-directory.desktop");
}
QString DesktopShortcutFile() { return DesktopDir + T(Text::Program_Free) + QStringLiteral(".desktop"); }

QString ProgramIconFile() {
  const QString path = UserDataFolder() + QStringLiteral("icons/hicolor/scalable/apps/") + T(Text::Program_Short) +
                       QStringLiteral(".svg");
  // None in a data folder others may change: the entries go without one.
  if (!UserDataFolderRefusal().isEmpty()) return QString();
  const std::string_view icon = EmbeddedData("tabulon.svg");
  std::string present;
  if (ReadRegularFile(path, icon.size() + 1, &present) && present == icon) return path;
  if (!MakeDataFolder(ParentFolder(path))) return QString();
  return SaveWholeFile(path, QByteArray(icon.data(), qsizetype(icon.size()))) ? path : QString();
}

void SwitchFolderEntryOn() {
  if (DataFolderRefused()) return;
  RegistryDeleteKey(RootKey::ClassesRoot, Key(OlderForm, "\\command"), 0);
  RegistryDeleteKey(RootKey::ClassesRoot, Key(OlderForm), 0);
  QFile::remove(OlderFolderEntryFile());

  const DesktopEntry entry = FolderEntry();
  const QString command = DesktopExecArgument(entry.program) + QStringLiteral(" %f");
  bool written = RegistryWriteValue(RootKey::ClassesRoot, Key(CurrentForm), QString(), entry.name, RegSz, 0) != 0;
  written = written && RegistryWriteValue(RootKey::ClassesRoot, Key(CurrentForm, "\\command"), QString(), command, RegSz, 0) != 0;
  written = written && MakeDataFolder(UserApplicationsFolder()) && WriteDesktopEntry(FolderEntryFile(), entry, false);
  Message(T(written ? Text::TXT00101 : Text::TXT00102));
}

void SwitchFolderEntryOff() {
  if (DataFolderRefused()) return;
  bool removed = RemoveForm(OlderForm, OlderFolderEntryFile());
  if (!removed) removed = RemoveForm(CurrentForm, FolderEntryFile());
  Message(T(removed ? Text::TXT00103 : Text::TXT00102));
}

int CreateShellLink(const QString& target, const QString& linkPath, const QString& arguments, const QString& description,
                    const QString& workingDir, int, const QString& iconPath, int) {
  DesktopEntry entry;
  entry.name = FileNamePart(linkPath);
  if (entry.name.endsWith(QStringLiteral(".desktop"))) entry.name.chop(8);
  entry.comment = description;
  entry.program = target;
  if (!arguments.isEmpty()) entry.arguments = QProcess::splitCommand(arguments);
  entry.workingDir = NoSlash(workingDir);
  entry.icon = iconPath;
  if (!WriteDesktopEntry(linkPath, entry, true)) return 0;
  // GNOME's desktop starts a launcher only once it is marked trusted; elsewhere this does nothing.
  if (const QString gio = FindTool(QStringLiteral("gio")); !gio.isEmpty()) {
    RunOptions options;
    options.timeLimitMs = 5000;
    options.addressSpaceLimit = ToolAddressSpace;
    RunProcess(gio, {QStringLiteral("set"), QStringLiteral("--"), linkPath, QStringLiteral("metadata::trusted"),
                     QStringLiteral("true")},
               options);
  }
  return 1;
}

void CreateDesktopShortcut() {
  // A new account may have no desktop folder yet: it is made where the user's folder settings
  // put it, as the desktop's own tool makes it (open to read, the folders that lead to it private).
  if (!IsExistingFolder(DesktopDir) && !DesktopDir.isEmpty()) {
    MakeMissingParents(DesktopDir);
    ::mkdir(NativePath(NoSlash(DesktopDir)).c_str(), 0755);
  }
  const int made = IsExistingFolder(DesktopDir)
                       ? CreateShellLink(ProgramFile(), DesktopShortcutFile(), QString(), QString(), ProgramDir, 1,
                                         ProgramIconFile(), 0)
                       : 0;
  // The launcher that was not made is said so, not shown as done.
  if (made) Message(T(Text::TXT00104));
  else Message(T(Text::TXT00493) + QStringLiteral("\r\n\r\n") + DisplayPath(DesktopShortcutFile()), ReqOk | ReqIconWarning);
}

std::vector<NetworkLocation> ParseGioMountList(const QString& listing) {
  std::vector<NetworkLocation> found;
  static const QRegularExpression mountLine(QStringLiteral("^\\s*Mount\\(\\d+\\):\\s*(.*\\S)\\s+->\\s+(\\S.*\\S|\\S)\\s*$"));
  for (const QString& line : listing.split(u'\n')) {
    const QRegularExpressionMatch m = mountLine.match(line);
    if (!m.hasMatch()) continue;
    const QString address = m.captured(2);
    // Local disks are no network locations.
    if (address.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) continue;
    bool seen = false;
    for (const NetworkLocation& l : found) seen = seen || l.address == address;
    if (!seen) found.push_back({m.captured(1), address});
  }
  return found;
}

void ConnectNetworkDrive() {
  const QString address = RequestText(MenuCaption(MenuConnectDrive), T(Text::TXT00495), QString(), 480).trimmed();
  if (address.isEmpty()) return;
  const QString why = RunGio({QStringLiteral("mount"), QStringLiteral("--"), address});
  if (!why.isEmpty()) ReportGioFailure(why);
}

void DisconnectNetworkDrive() {
  QByteArray listing;
  const QString why = RunGio({QStringLiteral("mount"), QStringLiteral("-l")}, &listing);
  if (!why.isEmpty()) {
    ReportGioFailure(why);
    return;
  }
  const std::vector<NetworkLocation> locations = ParseGioMountList(QString::fromUtf8(listing));
  if (locations.empty()) {
    Message(T(Text::TXT00494), ReqOk | ReqIconInfo);
    return;
  }
  QStringList items;
  for (const NetworkLocation& l : locations) items << l.name + QStringLiteral("  (") + l.address + u')';
  const int chosen = RequestListChoice(MenuCaption(MenuDisconnectDrive), T(Text::TXT00497), items, 480);
  if (chosen < 0) return;
  const QString failed =
      RunGio({QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("--"), locations[size_t(chosen)].address});
  if (!failed.isEmpty()) ReportGioFailure(failed);
}

int ShowFileProperties(int window, const QString& path, const QString&) {
  if (!ShowPropertiesOverDBus(path)) OpenPropertiesWindow(window, path);
  return 0;
}
