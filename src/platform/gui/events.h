#pragma once
// The event queue of the windows and gadgets. Below the windows: it knows no window of its own,
// the windows and gadgets post to it.
#include <QPoint>
#include <QString>
#include <QStringList>

class QMimeData;

// Window events are pulled: Qt signals and event filters append to one queue, the program reads
// it with WaitWindowEvent or WindowEvent and then asks what the current event was.
enum EventKind : int {
  EventKindNone = 0,
  EventKindMenu = 1,            // a menu item (menu bar, popup menu or keyboard shortcut)
  EventKindGadget = 2,          // a gadget reported something; EventType says what
  EventKindCloseWindow = 3,     // the user asked to close a window (it stays open)
  EventKindSizeWindow = 4,
  EventKindMoveWindow = 5,
  EventKindMaximizeWindow = 6,
  EventKindMinimizeWindow = 7,
  EventKindRestoreWindow = 8,
  EventKindWindowDrop = 9,      // files dropped on a window
  EventKindGadgetDrop = 10,     // files dropped on a gadget
  EventKindWakeUp = 11,         // something outside the windows waits for the loop (no window)
};

// Sub-kinds of a gadget event; a plain click is the default.
enum EventTypeKind : int {
  EventTypeLeftClick = 0,
  EventTypeRightClick = 1,
  EventTypeLeftDoubleClick = 2,
  EventTypeRightDoubleClick = 3,
  EventTypeChange = 4,  // text, selection or value changed by the user
  EventTypeFocus = 5,
  EventTypeLostFocus = 6,
  EventTypeContextKey = 7,  // the context-menu key or Shift+F10 on a list: its menu, by keyboard
};

// Blocks until an event is queued (timeout in ms; -1 waits for ever). Returns the event kind,
// 0 after a time-out.
int WaitWindowEvent(int timeoutMs = -1);
// Handles what Qt has pending and returns the next queued event kind, 0 when there is none.
int WindowEvent();
// The current event, i.e. the one last returned by WaitWindowEvent or WindowEvent.
int EventWindow();
int EventGadget();
int EventType();
int EventMenu();
// Files of a drop event, one per line ("\n" between them), and as a list.
QString EventDropFiles();
QStringList EventDropFileList();

// For long loops: keeps the windows painted, drops every queued event and all mouse and key
// input meanwhile, so nothing starts a second command. True when Escape was pressed since the
// previous poll.
bool PollEscapeOnly();
// True while PollEscapeOnly is handling Qt events.
bool InLongLoopPoll();

// Appends an event to the queue (used by the layer itself and by helpers that report clicks the
// toolkit does not report on its own).
void PostGadgetEvent(int window, int gadget, int type);
void PostWindowEvent(int kind, int window);
void PostMenuEvent(int window, int menuItem);
void PostDropEvent(int kind, int window, int gadget, const QStringList& files);
// Number of events waiting; for tests.
int PendingWindowEvents();
void ClearWindowEvents();

// The last mouse position seen on our windows, in screen coordinates (windows.h gives it
// relative to a window).
QPoint LastMousePosition();

// For the layer's own sources.
namespace gui {
// Installs the application-wide filter once (Escape, long-loop input, mouse position).
void EnsureApplicationFilter();
// Turns the files of a drop into local paths; empty when it holds none.
QStringList DroppedFiles(const QMimeData* data);
}  // namespace gui
