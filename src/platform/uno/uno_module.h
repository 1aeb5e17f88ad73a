#pragma once
// The table of the office module ("tabulon-uno.so"): the bridge from the automation layer's
// objects to LibreOffice's UNO objects. The automation layer loads the module at the first
// "com.sun.star.ServiceManager" (office_bridge.cpp); the module is the only part of the program
// that links LibreOffice's libraries, so the program itself runs without them.
//
// Both sides are built by the same compiler from the same headers: the table passes QString and
// the layer's objects (automation_object.h) as they are. The module uses only what those headers
// define inline, never a function of the program.
#include <QString>
#include <memory>

class ComDispatchObject;

constexpr int UnoModuleVersion = 1;

// What the module calls back: the program's watchdog times every call into the office.
struct UnoModuleHost {
  void (*callBegins)() = nullptr;
  void (*callEnds)() = nullptr;
};

struct UnoModule {
  int version = UnoModuleVersion;
  // Starts the local UNO runtime from the office's bootstrap file (once per process). False, with
  // the reason, when the office's runtime cannot be started.
  bool (*bootstrap)(const QString& fundamentalRc, const UnoModuleHost& host, QString* why) = nullptr;
  // One attempt to reach an office that accepts on the pipe `pipeName`. False with the reason;
  // `nothingAnswers` is true when no office listens there (yet).
  bool (*connect)(const QString& pipeName, QString* why, bool* nothingAnswers) = nullptr;
  // True while the connection is up (the office has not ended or closed it).
  bool (*connected)() = nullptr;
  // The office's service manager for command strings; a new object at every call, null without a
  // connection.
  std::shared_ptr<ComDispatchObject> (*serviceManager)() = nullptr;
  // Asks the office to end (its desktop's terminate) and drops the connection. False when the
  // office refused or could not be asked.
  bool (*terminate)() = nullptr;
  // Drops the connection; the office goes on.
  void (*disconnect)() = nullptr;
};

// The one symbol the module exports.
extern "C" const UnoModule* TabulonUnoModule();
using TabulonUnoModuleEntry = const UnoModule* (*)();
