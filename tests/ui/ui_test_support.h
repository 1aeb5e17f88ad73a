#pragma once
// The real main window, built as the start-up builds it, for the tests of its pages, dialogs and
// commands.
#include <QApplication>

#include "base/state.h"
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

struct MainWindowTest : ::testing::Test {
  void SetUp() override { BuildMainWindow(); }
  void TearDown() override {
    CloseWindow(MainWindow);
    ClearWindowEvents();
  }
};

}  // namespace uitest
