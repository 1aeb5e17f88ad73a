#include "platform/gui/app.h"

#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/windows.h"

#include <QApplication>
#include <QScreen>
#include <memory>

namespace {
std::unique_ptr<QApplication> app;
bool noDisplay = false;       // offscreen because nothing to show on was found
bool headlessOk = false;
int appArgc = 0;
}  // namespace

void GuiOpen(int& argc, char** argv, bool headlessAllowed) {
  headlessOk = headlessAllowed;
  if (QApplication::instance()) return;  // tests open the toolkit once for many cases
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    noDisplay = true;
  }
  appArgc = argc;
  app = std::make_unique<QApplication>(appArgc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

void GuiClose() {
  // Toolkit objects must go before the application object does.
  CloseAllWindows();
  FreeAllFonts();
  FreeAllImages();
  app.reset();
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
