#include "ui/text_input.h"

#include <deque>

#include "platform/gui/app.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/termination.h"
#include "ui/gadget_build.h"

namespace {
std::deque<QString> scripted;
constexpr int ReturnShortcut = 1000;
constexpr int EscapeShortcut = 1001;
}  // namespace

void ScriptRequestTextAnswer(const QString& answer) { scripted.push_back(answer); }

QString RequestText(const QString& title, const QString& prompt, const QString& defaultText, int width) {
  if (!scripted.empty()) {
    QString answer = scripted.front();
    scripted.pop_front();
    return answer;
  }
  if (!DialogsShown()) return QString();

  // Modal over its owner: the owner takes no input meanwhile, the box is usable. (Disabling the
  // owner would disable the box with it, as it is the owner's child window.)
  const int owner = GetActiveWindow();
  const int flags = (owner >= 0 ? WindowWindowCentered : WindowScreenCentered) | WindowModal;
  const int box = OpenWindow(AnyNumber, 0, 0, Scaled(width), Scaled(125), title, flags, owner);
  if (box < 0) return QString();
  const int previousList = CurrentGadgetListWindow();
  UseGadgetList(box);
  const int inner = width;
  MakeText(AnyNumber, 10, 10, inner - 20, 35, prompt);
  const int field = MakeString(AnyNumber, 10, 50, inner - 20, 20, defaultText);
  const int ok = MakeButton(AnyNumber, inner / 2 - 100, 85, 90, 25, QStringLiteral("OK"), -1, ButtonDefault);
  const int cancel = MakeButton(AnyNumber, inner / 2 + 10, 85, 90, 25, QStringLiteral("Cancel"));
  AddKeyboardShortcut(box, Qt::Key_Return, ReturnShortcut);
  AddKeyboardShortcut(box, Qt::Key_Enter, ReturnShortcut);
  AddKeyboardShortcut(box, Qt::Key_Escape, EscapeShortcut);
  SetActiveWindow(box);
  SetActiveGadget(field);

  // Every other event, of any window, is taken and dropped: nothing else runs meanwhile.
  QString result;
  for (;;) {
    const int kind = WaitWindowEvent();
    // A request to end the program cancels the input, so the program can end.
    if (TerminationRequested()) break;
    if (EventWindow() != box) continue;
    if (kind == EventKindCloseWindow) break;
    if (kind == EventKindGadget && EventGadget() == ok) { result = GetGadgetText(field); break; }
    if (kind == EventKindGadget && EventGadget() == cancel) break;
    if (kind == EventKindMenu && EventMenu() == ReturnShortcut) { result = GetGadgetText(field); break; }
    if (kind == EventKindMenu && EventMenu() == EscapeShortcut) break;
  }

  RemoveKeyboardShortcut(box, Qt::Key_Return);
  RemoveKeyboardShortcut(box, Qt::Key_Enter);
  RemoveKeyboardShortcut(box, Qt::Key_Escape);
  CloseWindow(box);
  if (previousList >= 0) UseGadgetList(previousList);
  if (owner >= 0) SetActiveWindow(owner);
  return result;
}
