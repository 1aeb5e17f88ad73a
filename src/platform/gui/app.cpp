#include "platform/gui/app.h"

#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/windows.h"

#include <QApplication>
#include <QProxyStyle>
#include <algorithm>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <memory>

namespace {

// The toolkit's own style with a narrower drop-down part in combo boxes: the catalogue's small
// combo boxes (a comparison sign in 32 units) were made for a slim arrow button, and the
// style's wide one would hide their text.
class ProgramStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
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
QApplication* app = nullptr;
bool noDisplay = false;       // offscreen because nothing to show on was found
bool headlessOk = false;
int appArgc = 0;
}  // namespace

void GuiOpen(int& argc, char** argv, bool headlessAllowed, bool neverDisplay) {
  headlessOk = headlessAllowed || neverDisplay;
  if (QApplication::instance()) return;  // tests open the toolkit once for many cases
  appArgc = argc;
  char** appArgv = argv;
  if (neverDisplay) {
    // The platform given as the toolkit's own option, which outranks QT_QPA_PLATFORM: the
    // environment, which the programs started later inherit, stays as it was.
    static char platformOption[] = "-platform";
    static char offscreen[] = "offscreen";
    static char* batchArgv[] = {nullptr, platformOption, offscreen, nullptr};
    batchArgv[0] = argv[0];
    appArgc = 3;
    appArgv = batchArgv;
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
             qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    noDisplay = true;
  }
  app = new QApplication(appArgc, appArgv);
  QApplication::setQuitOnLastWindowClosed(false);
  // Only the toolkit's own style is adjusted; a desktop's style is left as the user chose it.
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
    QApplication::setStyle(new ProgramStyle(QStringLiteral("fusion")));
}

void GuiClose() {
  // Toolkit objects must go before the application object does.
  CloseAllWindows();
  FreeAllFonts();
  FreeAllImages();
  delete app;
  app = nullptr;
}

bool GuiIsHeadless() {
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
