#include "platform/gui/app.h"

#include "common/failure_line.h"
#include "common/paths.h"
#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/windows.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QProxyStyle>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionButton>
#include <QPainter>
#include <memory>

namespace {

// The toolkit's own style with a narrower drop-down part in combo boxes: the catalogue's small
// combo boxes (a comparison sign in 32 units) were made for a slim arrow button, and the
// style's wide one would hide their text. Alt pressed and let go alone takes the keyboard to the
// menu bar, which the toolkit's own style leaves out.
class ProgramStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // The title the keyboard is on is shown as chosen, as it is while its menu is open; the style
  // would show nothing until a menu opens.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem chosen = *item;
        chosen.state |= State_Sunken;
        QProxyStyle::drawControl(element, &chosen, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  // The default button (the one Return presses) carries a second frame in the highlight colour
  // inside its own: the style's default look is only a shade apart from a plain button.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_PanelButtonCommand || !button || !(button->features & QStyleOptionButton::DefaultButton) ||
        !(option->state & State_Enabled))
      return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(1, 1, -2, -2));
    painter->restore();
  }
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_ComboBox || (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField)) return r;
    const QRect arrow = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
    const int slim = std::max(12, option->rect.height() * 3 / 5);
    const int gain = arrow.width() - slim;
    if (gain <= 0 || option->direction != Qt::LeftToRight) return r;
    if (sub == SC_ComboBoxArrow) r.setLeft(r.left() + gain);
    else r.setRight(r.right() + gain);
    return r;
  }
};

}  // namespace

namespace {
// Not destroyed by the exit handlers: the toolkit ends the process with exit() from inside its
// own event loop when the display goes away, and the application object must not go then.
QCoreApplication* app = nullptr;
bool noDisplay = false;       // offscreen because nothing to show on was found
bool headlessOk = false;
int appArgc = 0;
}  // namespace

namespace {
// Without a usable XDG_RUNTIME_DIR the toolkit makes "runtime-<user>" in the temporary folder
// while it starts (and whenever asked for the runtime folder) and leaves it there. The one it
// made, not there before it started, goes again while it is empty.
std::string toolkitRuntimeFolder;

void NoteToolkitRuntimeFolder() {
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string folder =
      NativePath(QDir::tempPath() + QStringLiteral("/runtime-")) + (pw && pw->pw_name ? pw->pw_name : "");
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) toolkitRuntimeFolder = folder;
}

void RemoveToolkitRuntimeFolder() {
  struct stat st {};
  if (toolkitRuntimeFolder.empty() || ::lstat(toolkitRuntimeFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return;
  ::rmdir(toolkitRuntimeFolder.c_str());  // fails, as it should, once anything is in it
}
}  // namespace

namespace {
QtMessageHandler earlierHandler = nullptr;
bool toolkitMessagesShown = false;

void FilterToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    // The toolkit ends the process after this: one line says why. While it starts, the program
    // could not start.
    const QString first = message.section(u'\n', 0, 0);
    PrintFailure(QStringLiteral("the toolkit failed"), QString(), first);
    if (!app) std::_Exit(1);
    return;
  }
  if (!toolkitMessagesShown) return;
  if (earlierHandler) {
    earlierHandler(type, context, message);
  } else {
    const QByteArray line = (qFormatLogMessage(type, context, message) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  }
}
}  // namespace

void InstallToolkitMessageFilter() {
  toolkitMessagesShown = !qEnvironmentVariableIsEmpty("TABULON_TOOLKIT_MESSAGES");
  QtMessageHandler earlier = qInstallMessageHandler(FilterToolkitMessage);
  if (earlier != FilterToolkitMessage) earlierHandler = earlier;
}

void GuiOpen(int& argc, char** argv, bool headlessAllowed, bool neverDisplay) {
  headlessOk = headlessAllowed || neverDisplay;
  if (QApplication::instance()) return;  // tests open the toolkit once for many cases
  appArgc = argc;
  char** appArgv = argv;
  bool displayMayBeGone = false;
  if (neverDisplay) {
    // The platform given as the toolkit's own option, which outranks QT_QPA_PLATFORM: the
    // environment, which the programs started later inherit, stays as it was.
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* batchArgv[] = {nullptr, platformOption, offscreen, nullptr};
    batchArgv[0] = argv[0];
    appArgc = 3;
    appArgv = batchArgv;
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      noDisplay = true;
    } else if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
      // A DISPLAY left over from a session that has ended (ssh without the display): the toolkit
      // would end the process; without the display the window run says there is no screen.
      qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
      displayMayBeGone = true;
    }
  }
  NoteToolkitRuntimeFolder();
  app = new QApplication(appArgc, appArgv);
  RemoveToolkitRuntimeFolder();
  if (displayMayBeGone && GuiIsHeadless()) noDisplay = true;
  QApplication::setQuitOnLastWindowClosed(false);
  // The installed desktop entry (tabulon.desktop): desktops give the window its icon and launcher
  // by this name (the application id on Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral("tabulon"));
  // Only the toolkit's own style is adjusted; a desktop's style is left as the user chose it.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
    QApplication::setStyle(new ProgramStyle(QStringLiteral("fusion")));
}

void BatchAppOpen(char* programName, bool drawing) {
  headlessOk = true;
  if (QCoreApplication::instance()) return;
  // The toolkit keeps the arguments it is given for the life of the application object.
  static char* batchArgv[] = {nullptr, nullptr, nullptr, nullptr};
  static char platformOption[] = "-platform";
  static char offscreen[] = "offscreen";
  batchArgv[0] = programName;
  NoteToolkitRuntimeFolder();
  if (drawing) {
    // The platform as the toolkit's own option, which outranks QT_QPA_PLATFORM: the environment,
    // which the programs started later inherit, stays as it was.
    batchArgv[1] = platformOption;
    batchArgv[2] = offscreen;
    appArgc = 3;
    app = new QGuiApplication(appArgc, batchArgv);
  } else {
    appArgc = 1;
    app = new QCoreApplication(appArgc, batchArgv);
  }
  RemoveToolkitRuntimeFolder();
}

void GuiClose() {
  // Toolkit objects must go before the application object does.
  CloseAllWindows();
  FreeAllFonts();
  FreeAllImages();
  delete app;
  app = nullptr;
  RemoveToolkitRuntimeFolder();
}

bool GuiIsHeadless() {
  // Without a GUI application there is nothing to show anything on.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         QGuiApplication::platformName() == QLatin1String("minimal");
}

int ExamineDesktops() {
  if (noDisplay && !headlessOk) return 0;
  return int(QGuiApplication::screens().size());
}

int DesktopHeight(int index) {
  const auto screens = QGuiApplication::screens();
  if (index == 0 && QGuiApplication::primaryScreen()) return QGuiApplication::primaryScreen()->geometry().height();
  if (index < 0 || index >= screens.size()) return 0;
  return screens[index]->geometry().height();
}

double DesktopDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInchY() : 0.0;
}
