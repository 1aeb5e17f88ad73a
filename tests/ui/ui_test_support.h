#pragma once
// The real main window, built as the start-up builds it, for the tests of its pages, dialogs and
// commands.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "base/state.h"
#include "platform/desktop_open.h"
#include "platform/gui/events.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "shell/main_loop.h"
#include "ui/environment.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"

namespace uitest {

// Builds window 0 at ScaleFactor 1.0 on a 600-unit high default window, shows it in normal
// state and drops whatever the building queued.
inline void BuildMainWindow() {
  static bool prepared = false;
  if (!prepared) {
    SetupEnvironment();
    ListSeparatorPen = QPen(QColor(0xEE, 0xEE, 0xEE), 1, Qt::SolidLine);
    prepared = true;
  }
  ScaleFactor = 1.0f;
  DefaultWindowWidth = 976;
  DefaultWindowHeight = 600;
  CreateMainWindow();
  // A fresh window shows no listing, as at the program's start.
  ClearListing();
  SetWindowState(MainWindow, WindowStateNormal);
  MeasureListingFont();
  QApplication::processEvents();
  ClearWindowEvents();
  RequesterLog().clear();
}

// Handles every queued event as the main loop does; false when one of them ended the loop.
inline bool Pump() {
  QApplication::processEvents();
  bool goOn = true;
  while (int kind = WindowEvent()) goOn = DispatchEvent(kind) && goOn;
  return goOn;
}

// A click on a gadget of the window that gets new gadgets, as the loop would see it.
inline void ClickEvent(int gadget) {
  PostGadgetEvent(CurrentGadgetListWindow(), gadget, EventTypeLeftClick);
  Pump();
}

// What the desktop is asked to open, recorded instead of opened for as long as this lives.
struct RecordedOpens : std::vector<QUrl> {
  RecordedOpens() {
    SetDesktopOpenHook([this](const QUrl& url) {
      push_back(url);
      return true;
    });
  }
  ~RecordedOpens() { SetDesktopOpenHook(nullptr); }
  RecordedOpens(const RecordedOpens&) = delete;
  RecordedOpens& operator=(const RecordedOpens&) = delete;
};

// Runs the program's main loop until a message was shown or `ms` have passed; whether one was.
inline bool LoopUntilMessage(int ms) {
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (RequesterLog().isEmpty() && clock.elapsed() < ms) return;
    poll.stop();
    PostMenuEvent(MainWindow, MenuExit);
  });
  poll.start(20);
  MainEventLoop();
  return !RequesterLog().isEmpty();
}

struct MainWindowTest : ::testing::Test {
  void SetUp() override { BuildMainWindow(); }
  void TearDown() override {
    CloseWindow(MainWindow);
    ClearWindowEvents();
  }
};

}  // namespace uitest
