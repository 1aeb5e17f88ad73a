/*
 * Shows a small window with a prompt, a list and OK and Cancel buttons, and runs its own event
 * loop until a row is taken or the window is dismissed. Answers queued by ScriptListChoiceAnswer
 * are used first, in the order they were queued. Without a display the call returns -1 at once.
 * The window is built in its own gadget list, and the caller's list is restored afterwards, so
 * gadget creation goes on where it was.
 */
#include "ui/list_chooser.h"

#include <QWidget>
#include <deque>

#include "platform/gui/app.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"
#include "platform/termination.h"
#include "ui/gadget_build.h"
#include "base/text_table.h"

namespace {
std::deque<int> scripted;
// Menu numbers given to the keyboard shortcuts; the loop compares EventMenu() with them.
constexpr int ReturnKey = 1010;
constexpr int EscapeKey = 1011;
}  // namespace

void ScriptListChoiceAnswer(int row) { scripted.push_back(row); }

int RequestListChoice(const QString& title, const QString& prompt, const QStringList& items, int width) {
  if (!scripted.empty()) {
    const int row = scripted.front();
    scripted.pop_front();
    // A queued row outside the items, such as 3 for a two-row list, becomes -1, as a cancel would.
    return row >= 0 && row < items.size() ? row : -1;
  }
  if (GuiIsHeadless()) return -1;

  const int owner = GetActiveWindow();
  const int box = OpenWindow(AnyNumber, 0, 0, Scaled(width), Scaled(250), title,
                             (owner >= 0 ? WindowWindowCentered : WindowScreenCentered) | WindowInvisible, owner);
  if (box < 0) return -1;
  const int previousList = CurrentGadgetListWindow();
  UseGadgetList(box);
  MakeText(AnyNumber, 10, 10, width - 20, 20, prompt);
  const int list = ListViewGadget(AnyNumber, Scaled(10), Scaled(35), Scaled(width - 20), Scaled(165));
  for (const QString& item : items) AddGadgetItem(list, -1, item);
  // Row 0 starts selected, so OK or Return right away takes the first item; an empty list is set
  // to -1.
  SetGadgetState(list, items.isEmpty() ? -1 : 0);
  const int ok = MakeButton(AnyNumber, width / 2 - 100, 212, 90, 25, T(Text::GAD00108), -1, ButtonDefault);
  const int cancel = MakeButton(AnyNumber, width / 2 + 10, 212, 90, 25, T(Text::GAD00109));
  AddKeyboardShortcut(box, Qt::Key_Return, ReturnKey);
  AddKeyboardShortcut(box, Qt::Key_Enter, ReturnKey);
  AddKeyboardShortcut(box, Qt::Key_Escape, EscapeKey);
  // Only this window takes input while it is open; its owner stays enabled underneath.
  WindowWidget(box)->setWindowModality(Qt::ApplicationModal);
  HideWindow(box, false);
  SetActiveWindow(box);
  SetActiveGadget(list);

  int chosen = -1;
  for (;;) {
    const int kind = WaitWindowEvent();
    // A termination request ends the loop with no choice.
    if (TerminationRequested()) break;
    // Events of other windows are passed over while this window is open.
    if (EventWindow() != box) continue;
    if (kind == EventKindCloseWindow) break;
    const bool take = (kind == EventKindGadget && (EventGadget() == ok ||
                                                   (EventGadget() == list && EventType() == EventTypeLeftDoubleClick))) ||
                      (kind == EventKindMenu && EventMenu() == ReturnKey);
    if (take) {
      chosen = GetGadgetState(list);
      break;
    }
    if ((kind == EventKindGadget && EventGadget() == cancel) || (kind == EventKindMenu && EventMenu() == EscapeKey)) break;
  }
  RemoveKeyboardShortcut(box, Qt::Key_Return);
  RemoveKeyboardShortcut(box, Qt::Key_Enter);
  RemoveKeyboardShortcut(box, Qt::Key_Escape);
  CloseWindow(box);
  // Only a valid previous list is restored; -1 leaves the box's list current.
  if (previousList >= 0) UseGadgetList(previousList);
  return chosen;
}
