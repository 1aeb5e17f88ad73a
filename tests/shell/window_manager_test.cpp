// The real program on a real X server with a window manager, which frames windows on its own
// time: what only shows there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/text_table.h"
#include "common/paths.h"
#include "platform/preferences.h"
#include "program_run.h"

using namespace programtest;

namespace {

// An X server of its own (Xvfb) with the openbox window manager, ended with the test.
struct XDisplay {
  QString name;
  QProcess server, manager;
  bool up = false;
  XDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) return;
    // The server picks a free display itself and names it once it listens: tests side by side
    // never share one.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(10000)) return;
    QByteArray said;
    for (int i = 0; i < 100 && !said.contains('\n') && server.state() == QProcess::Running; ++i)
      if (server.waitForReadyRead(100)) said += server.readAllStandardOutput();
    bool numbered = false;
    const int n = said.trimmed().toInt(&numbered);
    if (!numbered) return;
    name = QStringLiteral(":%1").arg(n);
    ApplyEnvironment(manager, {"DISPLAY=" + name});
    manager.start(openbox, {});
    manager.waitForStarted(10000);
    QThread::msleep(700);
    up = server.state() == QProcess::Running && manager.state() == QProcess::Running;
  }
  ~XDisplay() {
    for (QProcess* p : {&manager, &server}) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(5000);
    }
  }
};

// Starts the window on `display` and waits until it is up.
void StartWindow(QProcess& p, const Sandbox& box, const XDisplay& display) {
  ApplyEnvironment(p, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
  p.setWorkingDirectory(box.root.path());
  p.start(TABULON_BINARY, {});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(box.WaitUntilUp(p));
}

// Starts the window on `display`, lets the window manager place and frame it, and ends it as a
// desktop session closing does (SIGTERM); the run must end with 0.
void RunUntilSettledAndEnd(const Sandbox& box, const XDisplay& display) {
  QProcess p;
  StartWindow(p, box, display);
  if (::testing::Test::HasFatalFailure()) return;
  QThread::msleep(2500);  // placed, framed and settled
  ::kill(pid_t(p.processId()), SIGTERM);
  QString err;
  ASSERT_EQ(Finish(p, &err), 0) << err.toStdString();
}

}  // namespace

// The window comes back where it was left, start after start: its place is kept as the frame's
// and given back as the frame's, also while the window manager has not framed it yet.
TEST(WindowManager, TheMainWindowComesBackWhereItWasLeft) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  QStringList places;
  for (int start = 0; start < 4; ++start) {
    ASSERT_NO_FATAL_FAILURE(RunUntilSettledAndEnd(box, display));
    const Preferences kept = OpenPreferences(box.config() + QStringLiteral("tabulon/TabulonSystem.prefs"));
    places << QStringLiteral("%1,%2").arg(ReadPreferenceInt(kept, "MainWindowPosX", -1)).arg(ReadPreferenceInt(kept, "MainWindowPosY", -1));
  }
  EXPECT_EQ(places[1], places[0]);
  EXPECT_EQ(places[2], places[0]);
  EXPECT_EQ(places[3], places[0]);
}

// A place kept on a larger screen or at a smaller interface: the window comes back whole on the
// screen (1600 x 1000 here), not with its bottom edge and the end of the listing below it.
TEST(WindowManager, AKeptPlaceIsPulledBackOntoTheScreen) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  QDir().mkpath(box.config() + QStringLiteral("tabulon"));
  const QString prefs = box.config() + QStringLiteral("tabulon/TabulonSystem.prefs");
  {
    PreferenceWriter w = CreatePreferences(prefs);
    const std::pair<const char*, int> kept[] = {{"MainWindowState", 0},  {"MainWindowPosX", 700},   {"MainWindowPosY", 200},
                                                {"MainWindowWidth", 1171}, {"MainWindowHeight", 914}};
    for (const auto& [key, value] : kept) WritePreferenceInt(w, QString::fromLatin1(key), value);
    ASSERT_TRUE(ClosePreferences(w));
  }
  ASSERT_NO_FATAL_FAILURE(RunUntilSettledAndEnd(box, display));
  const Preferences now = OpenPreferences(prefs);
  const int x = ReadPreferenceInt(now, "MainWindowPosX", -1), y = ReadPreferenceInt(now, "MainWindowPosY", -1);
  const int width = ReadPreferenceInt(now, "MainWindowWidth", -1), height = ReadPreferenceInt(now, "MainWindowHeight", -1);
  EXPECT_EQ(width, 1171) << "the size stays where it fits";
  EXPECT_EQ(height, 914);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  // The frame's corner plus the inner area (the menu bar and the title bar come on top of it).
  EXPECT_LE(x + width, 1600);
  EXPECT_LE(y + height, 1000);
}

// The display going away ends the program as any X program ends then, without a crash report.
TEST(WindowManager, ALostDisplayEndsTheProgramWithoutACrash) {
  Sandbox box;
  QString err;
  {
    XDisplay display;
    if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
    QProcess p;
    ApplyEnvironment(p, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(box.WaitUntilUp(p));
    QThread::msleep(500);
    display.server.kill();
    display.server.waitForFinished(5000);
    EXPECT_NE(Finish(p, &err), 0);
  }
  EXPECT_FALSE(err.contains(QStringLiteral("SIGSEGV"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("AddressSanitizer"))) << err.toStdString();
}

// A second start while the first one's window shows a message (a nested loop of its own): the
// second one hears within seconds that the folder was not taken, and which message waits.
TEST(WindowManager, ASecondStartWhileAMessageWaitsIsAnsweredAtOnce) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  box.folder("handed");
  // A configuration too large to be read: the window says so at its start and waits for OK.
  const QString config = box.file("huge.tbu");
  {
    QFile huge(config);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(65) << 20));  // sparse
  }
  QProcess first;
  ApplyEnvironment(first, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
  first.setWorkingDirectory(box.root.path());
  first.start(TABULON_BINARY, {"huge.tbu"});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(box.WaitUntilUp(first));
  QThread::msleep(1500);  // the message is up
  QElapsedTimer clock;
  clock.start();
  QString err;
  EXPECT_EQ(Finish(*box.Start({"handed"}), &err), 1);
  // The first answers within its 3 s hand-over limit; the rest is the second start itself, which
  // takes seconds under the sanitizers on a busy machine: a minute is a margin no busy machine uses
  // up. Waiting for the message would never end.
  EXPECT_LT(clock.elapsed(), 60000);
  EXPECT_EQ(err, "tabulon: " + T(Text::TXT00411).chopped(1) + ": " + T(Text::TXT00147) + u'\n');
  ::kill(pid_t(first.processId()), SIGTERM);  // answers the message as Escape would, then closes
  EXPECT_EQ(Finish(first, &err), 0) << err.toStdString();
}

namespace {

// Keys typed on a display through the X test extension, and a look at the window that has the
// focus, by the X libraries loaded at run time (no headers of theirs are needed to build).
class XKeyboard {
 public:
  explicit XKeyboard(const QString& displayName) {
    x11_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11_ || !xtst_) return;
    auto sym = [](void* lib, const char* name) { return ::dlsym(lib, name); };
    open_ = reinterpret_cast<void* (*)(const char*)>(sym(x11_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(sym(x11_, "XCloseDisplay"));
    keysym_ = reinterpret_cast<unsigned long (*)(const char*)>(sym(x11_, "XStringToKeysym"));
    keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(sym(x11_, "XKeysymToKeycode"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(sym(x11_, "XSync"));
    atom_ = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(sym(x11_, "XInternAtom"));
    root_ = reinterpret_cast<unsigned long (*)(void*)>(sym(x11_, "XDefaultRootWindow"));
    property_ = reinterpret_cast<PropertyCall>(sym(x11_, "XGetWindowProperty"));
    free_ = reinterpret_cast<int (*)(void*)>(sym(x11_, "XFree"));
    fake_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(sym(xtst_, "XTestFakeKeyEvent"));
    // A window that went away between two looks is an error the default handler ends the
    // process for: it is only a look that found nothing.
    auto handler = reinterpret_cast<void* (*)(int (*)(void*, void*))>(sym(x11_, "XSetErrorHandler"));
    if (handler) handler([](void*, void*) { return 0; });
    if (open_ && close_ && keysym_ && keycode_ && sync_ && atom_ && root_ && property_ && free_ && fake_ && handler)
      display_ = open_(displayName.toLatin1().constData());
  }
  ~XKeyboard() {
    if (display_) close_(display_);
    if (xtst_) ::dlclose(xtst_);
    if (x11_) ::dlclose(x11_);
  }
  bool ok() const { return display_ != nullptr; }
  // Presses the keys ("Control_L", "o") in turn and lets them go in the reverse order.
  void Press(const std::vector<const char*>& keys) {
    for (const char* key : keys) fake_(display_, keycode_(display_, keysym_(key)), 1, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) fake_(display_, keycode_(display_, keysym_(*key)), 0, 0);
    sync_(display_, 0);
  }
  // The window the window manager made active: its title, and whether it stands for another
  // window (a dialog's WM_TRANSIENT_FOR).
  struct Active {
    QString title;
    bool dialog = false;
  };
  Active ActiveWindow() {
    Active active;
    const QByteArray id = Property(root_(display_), "_NET_ACTIVE_WINDOW");
    if (id.size() < int(sizeof(unsigned long))) return active;
    unsigned long window = 0;
    std::memcpy(&window, id.constData(), sizeof window);
    if (!window) return active;
    active.title = QString::fromUtf8(Property(window, "_NET_WM_NAME"));
    active.dialog = !Property(window, "WM_TRANSIENT_FOR").isEmpty();
    return active;
  }
  // Waits until `wanted` holds for the active window (at most `ms`).
  bool WaitFor(const std::function<bool(const Active&)>& wanted, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      if (wanted(ActiveWindow())) return true;
      QThread::msleep(100);
    }
    return false;
  }

 private:
  using PropertyCall = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                               unsigned long*, unsigned long*, unsigned char**);
  QByteArray Property(unsigned long window, const char* name) {
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    if (property_(display_, window, atom_(display_, name, 0), 0, 1024, 0, 0, &type, &format, &items, &after, &data) != 0 ||
        !data)
      return {};
    // Items of format 32 are longs in the client's memory.
    const qsizetype bytes = qsizetype(items) * (format == 32 ? qsizetype(sizeof(long)) : format / 8);
    const QByteArray value(reinterpret_cast<const char*>(data), bytes);
    free_(data);
    return value;
  }
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  unsigned long (*keysym_)(const char*) = nullptr;
  unsigned char (*keycode_)(void*, unsigned long) = nullptr;
  int (*sync_)(void*, int) = nullptr;
  unsigned long (*atom_)(void*, const char*, int) = nullptr;
  unsigned long (*root_)(void*) = nullptr;
  PropertyCall property_ = nullptr;
  int (*free_)(void*) = nullptr;
  int (*fake_)(void*, unsigned, int, unsigned long) = nullptr;
};

// Every entry below `folder` (and `outside`, a file elsewhere), as it is: kind, owner, mode,
// inode, time of change and the bytes or the link's text. Nothing is followed.
QMap<QString, QString> TreeState(const QString& folder, const QString& outside) {
  QMap<QString, QString> state;
  std::function<void(const QString&)> walk = [&](const QString& relative) {
    const QString path = folder + relative;
    struct stat st {};
    if (::lstat(NativePath(path).c_str(), &st) != 0) return;
    QString& entry = state[relative.isEmpty() ? QStringLiteral(".") : relative];
    entry = QStringLiteral("%1 %2:%3 %4 inode %5 changed %6.%7 ")
                .arg(st.st_mode, 0, 8)
                .arg(st.st_uid)
                .arg(st.st_gid)
                .arg(st.st_size)
                .arg(st.st_ino)
                .arg(st.st_ctim.tv_sec)
                .arg(st.st_ctim.tv_nsec);
    if (S_ISLNK(st.st_mode)) entry += QFile::symLinkTarget(path);
    else if (S_ISREG(st.st_mode)) entry += QString::fromLatin1(ReadFile(path).toHex());
    else if (S_ISDIR(st.st_mode))
      for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        walk(relative + (relative.isEmpty() ? QString() : QStringLiteral("/")) + name);
  };
  walk(QString());
  struct stat st {};
  if (::lstat(NativePath(outside).c_str(), &st) == 0)
    state[outside] = QStringLiteral("inode %1 changed %2.%3 ").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec) +
                     QString::fromLatin1(ReadFile(outside).toHex());
  return state;
}

}  // namespace

// A settings folder others may change (XDG_CONFIG_HOME open to all, with another user's tabulon/
// and office profile in it): the window says it does not use those settings, and nothing else
// reads or writes there either. A file dialog opened and closed keeps its history in a private
// folder of the run, not in a QtProject.conf another user planted as a link to root's file (which
// would be replaced), nor in a new one; that folder goes with the run.
TEST(WindowManager, AFileDialogWritesNothingIntoARefusedSettingsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  XKeyboard keyboard(display.name);
  if (!keyboard.ok()) GTEST_SKIP() << "needs libX11 and libXtst";
  const QString openTitle = T(Text::TXT00140);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "another user's link to root's file" : "nothing at the dialog's name");
    Sandbox box;
    ::chmod(NativePath(box.root.path()).c_str(), 0755);
    const QString config = box.config();
    ::chmod(NativePath(config).c_str(), 0777);
    QDir().mkpath(config + "tabulon");
    QDir().mkpath(config + "libreoffice/4/user");
    WriteFile(config + "tabulon/Tabulon.prefs", "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    WriteFile(config + "libreoffice/4/user/registrymodifications.xcu", "<planted/>\n");
    QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), config + "tabulon", config + "libreoffice"});
    const QString roots = box.file("roots-own.conf");
    WriteFile(roots, "root's own\n");
    if (link) {
      ASSERT_EQ(::symlink(NativePath(roots).c_str(), NativePath(config + "QtProject.conf").c_str()), 0);
      ASSERT_EQ(::lchown(NativePath(config + "QtProject.conf").c_str(), NobodyId, NobodyId), 0);
    }
    const QMap<QString, QString> before = TreeState(config, roots);

    QProcess p;
    StartWindow(p, box, display);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The window says the settings are not used; once that is answered, the dialog is opened
    // and closed with Escape.
    EXPECT_TRUE(keyboard.WaitFor([](const XKeyboard::Active& a) { return a.dialog; })) << "the message of refused settings";
    keyboard.Press({"Return"});
    EXPECT_TRUE(keyboard.WaitFor([](const XKeyboard::Active& a) { return !a.dialog && !a.title.isEmpty(); }));
    keyboard.Press({"Control_L", "o"});
    EXPECT_TRUE(keyboard.WaitFor([&](const XKeyboard::Active& a) { return a.title == openTitle; })) << "the file dialog";
    keyboard.Press({"Escape"});
    // The dialog's history, in the run's own folder once the dialog is gone.
    const QString pattern = QStringLiteral("tabulon-standin-%1-*").arg(p.processId());
    QString history;
    for (int i = 0; i < 600 && history.isEmpty(); ++i) {
      for (const QString& folder : QDir(box.workDir()).entryList({pattern}, QDir::Dirs))
        if (QFile::exists(box.workDir() + folder + "/config/QtProject.conf")) history = box.workDir() + folder;
      if (history.isEmpty()) QThread::msleep(100);
    }
    EXPECT_FALSE(history.isEmpty()) << "the dialog kept its history in a folder of the run";
    ::kill(pid_t(p.processId()), SIGTERM);
    QString err;
    EXPECT_EQ(Finish(p, &err), 0) << err.toStdString();
    EXPECT_EQ(TreeState(config, roots), before);
    EXPECT_EQ(QDir(box.workDir()).entryList({pattern}, QDir::Dirs), QStringList{}) << "the run's folder goes with it";
  }
}
