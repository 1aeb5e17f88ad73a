#include "shell/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/folders.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/control_samples.h"
#include "common/failure_line.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "engine/list_table.h"
#include "output/html_template.h"
#include "output/print.h"
#include "pdf/pdf_writer.h"
#include "platform/gui/app.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/hand_over.h"
#include "platform/instance.h"
#include "platform/keystore.h"
#include "platform/preferences.h"
#include "platform/termination.h"
#include "shell/batch_run.h"
#include "shell/command_line.h"
#include "shell/error_report.h"
#include "shell/main_loop.h"
#include "shell/office_detection.h"
#include "shell/single_instance.h"
#include "shell/tool_programs.h"
#include "ui/environment.h"
#include "ui/favourites.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/hand_over.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"
#include "ui/page_layout_window.h"
#include "ui/settings.h"
#include "ui/state.h"

namespace {
int InstanceMutexHandle = -1;

// The folder to list at start: the command line's, which is listed at once, else the remembered
// one, which is only shown.
void TakeStartFolder() {
  if (StartArgFolder.isEmpty()) {
    if (IsExistingFolder(RememberedFolder)) {
      StartFolder = WithSlash(RememberedFolder);
      SetGadgetText(FolderTreeGadget, StartFolder);
    }
    return;
  }
  if (!IsExistingFolder(StartArgFolder)) return;
  StartFolder = WithSlash(StartArgFolder);
  SetGadgetState(FavouritesList, -1);
  SetGadgetText(FolderTreeGadget, StartFolder);
  SetActiveGadget(FolderTreeGadget);
  StartListing();
}

// Loads the settings with the list options of the command line's configuration, read from its
// own file. A window run never copies it over the settings file: what the window shows is saved
// at its end, and a configuration that could not be read changes nothing (the window says so and
// goes on with the saved options).
void ApplySettingsAtStart() {
  if (StartArgConfigFile.isEmpty()) {
    LoadSettings();
  } else {
    SettingsRecords configuration;
    QString why;
    SettingsRefusal refusal;
    if (ReadSettingsRecords(StartArgConfigFile, &configuration, &why, &refusal)) {
      TellSettingsRefused(refusal);
      LoadSettings(configuration);
    } else {
      MessageRequester(T(Text::TXT00013), T(Text::TXT00147) + QStringLiteral("\r\n") + DisplayPath(StartArgConfigFile) +
                                          QStringLiteral("\r\n") + why,
                       ReqOk | ReqIconWarning);
      LoadSettings();
    }
  }
  TellStartRefusals();
  RefillFavouritesGadget();
}

// The message's parts on lines of their own: the folder and the reason (each when known); on
// stderr they make one line.
int StartupFailure(Text::TextKey textKey, const QString& folder = QString(), const QString& reason = QString()) {
  QString text = T(textKey);
  if (!folder.isEmpty()) text += QStringLiteral("\r\n") + DisplayPath(folder);
  if (!reason.isEmpty()) text += QStringLiteral("\r\n") + reason;
  MessageRequester(T(Text::TXT00001), text, ReqOk | ReqIconError);
  GuiClose();
  return 1;
}

void Shutdown() {
  KeepWindowPlacement();
  StopHandOverServer();
  if (IsWindow(MainWindow)) SaveSettings();
  ReleaseToolPrograms();
  CleanWorkDir();
  WriteRegistryAtExit();
  CloseNamedMutex(InstanceMutexHandle);
  InstanceMutexHandle = -1;
  GuiClose();
  ReleaseInstanceMutex();
}
}  // namespace

void ApplyWindowPlacement() {
  switch (MainWindowState) {
    case 0:
    case 1:
      SetWindowState(MainWindow, WindowStateNormal);
      if (MainWindowWidth != 0 && MainWindowHeight != 0) {
        // The saved size never goes below the window's default size.
        ResizeWindow(MainWindow, MainWindowPosX, MainWindowPosY, std::max(MainWindowWidth, DefaultWindowWidth),
                     std::max(MainWindowHeight, DefaultWindowHeight));
      }
      // A place kept on another screen or at a smaller interface, or the default size at a
      // large interface scale, may reach past the screen's edge: the whole window is brought
      // into view, smaller where the screen is smaller.
      KeepWindowOnScreen(MainWindow);
      if (MainWindowState == 1) SetWindowState(MainWindow, WindowStateMaximize);
      break;
    case 2: break;
    default:
      SetWindowState(MainWindow, WindowStateNormal);
      KeepWindowOnScreen(MainWindow);
      break;
  }
  RedrawGadget(OptionPanel);
}

void KeepWindowPlacement() {
  if (!IsWindow(MainWindow)) return;
  switch (GetWindowState(MainWindow)) {
    case WindowStateNormal:
      MainWindowState = 0;
      MainWindowPosX = WindowX(MainWindow);
      MainWindowPosY = WindowY(MainWindow);
      MainWindowWidth = WindowWidth(MainWindow);
      MainWindowHeight = WindowHeight(MainWindow);
      break;
    case WindowStateMaximize: MainWindowState = 1; break;
    default: break;
  }
}

void PrepareDatabaseDriver() {
  // The program's databases are used by one thread at a time: no memory statistics behind a
  // lock on every allocation.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_initialize();
}

void ReadPolicyValues() {
  const QString key = T(Text::Registry_Subkey);
  auto read = [&key](const char* name) {
    quint32 v = 0;
    return KeyStoreReadDword(RootKey::CurrentUser, key, QString::fromLatin1(name), &v) ? v : 0u;
  };
  DoNotAllowDeletion = read("DoNotAllowDeletion");
  DoNotAllowCopying = read("DoNotAllowCopying");
  DoNotAllowMoving = read("DoNotAllowMoving");
  DoNotAllowReplication = read("DoNotAllowReplication");
}

namespace {
// Removes the list databases no run uses any more and the "*.tmp" and "*.jpg" files of one of
// our folders, but for the tools' control samples, which are written once and kept.
void CleanFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  int dir = ::open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  RemoveListDatabases(dir);
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return;
  }
  // Removing entries while reading the folder may skip some, so the names are gathered first.
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    auto endsWith = [&name](const char* ext) {
      const size_t n = std::strlen(ext);
      return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
    };
    if ((!endsWith(".tmp") && !endsWith(".jpg")) || IsControlSampleName(name)) continue;
    struct stat st{};
    // Files only (a symlink is removed as a link, never followed); folders stay.
    if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      doomed.push_back(name);
  }
  for (const std::string& name : doomed) ::unlinkat(::dirfd(d), name.c_str(), 0);
  ::closedir(d);
}
}  // namespace

void CleanWorkDir() {
  // The large work files (thumbnails, the list database, what a download left) are in the cache
  // folder; older versions put them in the work folder.
  CleanFolder(WorkDir);
  if (LargeWorkFolder() != WorkDir) CleanFolder(LargeWorkFolder());
}

void WriteRegistryAtExit() {
  const QString key = T(Text::Registry_Subkey);
  // Every change rewrites the store's file: a value it already holds is not written again.
  auto keep = [&key](const QString& name, const QString& value) {
    int type = RegNone;
    QByteArray held;
    if (KeyStoreGetValue(RootKey::CurrentUser, key, name, &type, &held) && type == RegSz &&
        held == QByteArray(reinterpret_cast<const char*>(value.utf16()), (value.size() + 1) * 2))
      return;
    KeyStoreWriteString(RootKey::CurrentUser, key, name, value);
  };
  keep(QStringLiteral("InstallDir"), ProgramDir);
  keep(QStringLiteral("GuiScaleFactor"), FormatGuiScaleFactor(GuiScaleFactor));
}

int RunMainProgram(int argc, char** argv) {
  // A fresh process that shows the report of a program that failed.
  InstallToolkitMessageFilter();
  if (IsErrorReporterCall(argc, argv)) return RunErrorReporter(argc, argv);
  // Texts and tables: every later step reads them.
  FillTextTable();
  FillFormatLists();
  if (!FillColumnTable()) {
    PrintFailure(QStringLiteral("the column definitions carried by this build are damaged"));
    return 1;
  }
  UnscrambleTextTable();
  // A TMPDIR that names no folder: /tmp, for the toolkit and every program we start as well.
  ExportTempFolder();

  // Help and version are answered before anything is made, started or looked for.
  const EarlyArguments early = ReadEarlyArguments(argc, argv);
  if (early.help || early.version) {
    const QByteArray text = (early.help ? UsageText() : VersionText()).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "%s: %s: %s\n", qPrintable(T(Text::Program_Short)),
                   early.help ? "--help" : "--version", std::strerror(errno));
      return 2;
    }
    return 0;
  }

  // Started without HOME or with a home that is not there (a service, a scheduler, a system
  // account): the toolkit and the programs we start look for the same home as we do. What the
  // libraries and the programs we start read never comes from where another user can reach it:
  // a refused HOME or XDG base folder is replaced for the run, a refused entry of the XDG folder
  // lists left out (the settings are still judged, and refused, where the user keeps them). One
  // that nothing can replace ends the start here, before the toolkit or any library reads it: no
  // window can say it without reading them, so the window's start says it on stderr too.
  QString refusedFolder, refusedWhy;
  if (!ReplaceRefusedFolders(&refusedFolder, &refusedWhy)) {
    PrintFailure(early.batch ? QStringLiteral("no output was made") : QStringLiteral("the window cannot open"), refusedFolder,
                 refusedWhy);
    return 2;
  }

  // A batch run goes a road of its own, without a window (shell/batch_run.h).
  if (early.batch) return RunBatch(argc, argv, early);

  // Services of the toolkit and of the printer library and PDF writer.
  int toolkitArgc = early.beforeOptionsEnd;
  GuiOpen(toolkitArgc, argv, false);
  SetupDateLibrary();
  Print_InitLibrary();
  PdfModuleInit();

  // Environment and look, then defaults.
  SetupEnvironment();
  WordInstalled = ExcelInstalled = WriterInstalled = CalcInstalled = WriterUnknown = CalcUnknown = false;

  PrepareDatabaseDriver();
  InstallErrorHandler();
  MarkStep();

  // Folders: nothing works without the temporary folder.
  QString failedFolder, folderReason;
  if (!SetupFolders(&failedFolder, &folderReason)) return StartupFailure(Text::TXT00006, failedFolder, folderReason);
  PrepareErrorReportFile();
  // The instance locks live in the work folder, so the check follows the folders.
  AnotherInstanceRunning = CheckSingleInstance(T(Text::Program_Name).left(1)) == 1;

  // Monitors and the main window's default size. A second start opens no window of its own: it
  // hands over or says why not, also where there is no display (then on stderr).
  if (ExamineDesktops() == 0 && !AnotherInstanceRunning) return StartupFailure(Text::TXT00002);
  DefaultWindowWidth = int(976.0f * ScaleFactor);
  DefaultWindowHeight = int(600.0f * ScaleFactor);
  if (DesktopHeight(0) > 768) DefaultWindowHeight += int(146.0f * ScaleFactor);
  if (!AnotherInstanceRunning) PrepareMediaLibrary();

  FillPaperSizeTable();
  ListSeparatorPen = QPen(QColor(0xEE, 0xEE, 0xEE), 1, Qt::SolidLine);

  // The command line.
  QStringList parameters = CommandLineParameters(early.beforeOptionsEnd, argv);
  const qsizetype literalFrom = early.beforeOptionsEnd < argc ? parameters.size() : -1;
  parameters += early.afterOptions;
  if (const int code = ReadCommandLine(parameters, literalFrom)) {
    GuiClose();
    ReleaseInstanceMutex();
    return code;
  }

  // A second start ends here: hand-over, busy message or the running window to the front.
  if (AnotherInstanceRunning) {
    const int code = HandToRunningInstance(int(parameters.size()));
    GuiClose();
    return code;
  }

  // Which office the output buttons drive: xdg-mime answers while the window is made.
  BeginOfficeDetection();

  // This instance from now on owns the instance mutex.
  bool existed = false;
  InstanceMutexHandle = CreateNamedMutex(T(Text::Program_Name), true, &existed);

  CreateMainWindow();
  PageLayoutSaved = [] { SaveSettings(); };
  ConnectTerminationToWindow(MainWindow);
  StartHandOverServer(HandOverSocketPath(), BringMainWindowToFront);

  ApplySettingsAtStart();
  ApplyWindowPlacement();
  MeasureListingFont();
  EnableWindowDrop(MainWindow, true);
  EnableGadgetDrop(ListingGadget, true);
  // The buttons need to know. The window waits a moment for xdg-mime, which on a quiet machine
  // has answered long before; one still under way leaves its button offered and answers when it
  // is pressed.
  EndOfficeDetection(2000);
  if (WordExcelOverride) WordInstalled = ExcelInstalled = true;
  if (WriterCalcOverride) WriterInstalled = CalcInstalled = true;
  PlaceOfficeButtons();

  PrepareToolPrograms();
  PrepareHtmlTemplate();

  ReadPolicyValues();
  ApplyFileOperationPolicies();

  TakeStartFolder();
  MainEventLoop();
  FinishOfficeDetection();
  Shutdown();
  return 0;
}
