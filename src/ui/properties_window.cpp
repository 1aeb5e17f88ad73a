/*
 * Gathers a file's lstat facts into labelled text rows and shows them in a modal window of
 * read-only fields, or in one message when the GUI is headless. FileProperties reads and formats
 * the facts, and returns no rows when the path cannot be examined. OpenPropertiesWindow builds the
 * window from those rows and runs its own event loop until OK, Return, Enter, Escape, the close
 * box or a termination request ends it. It then removes its shortcuts, closes the window and puts
 * back the gadget list that was current before.
 */
#include "ui/properties_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QWidget>
#include <vector>

#include "base/formatting.h"
#include "common/ownership.h"
#include "common/paths.h"
#include "platform/gui/app.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/termination.h"
#include "ui/gadget_build.h"
#include "base/text_table.h"

namespace {

// The menu event numbers the window's shortcuts raise; the event loop compares EventMenu with
// these two.
constexpr int ReturnKey = 1020;
constexpr int EscapeKey = 1021;

// The labels, in this order, are one text: "Path|Type|Size|...".
enum Label { LPath, LType, LSize, LOwner, LGroup, LMode, LModified, LAccessed, LChanged, LFolder, LFile, LLink, LOther };

// A label's position in the text split at '|' is its enum value; a text with fewer parts gives an
// empty label rather than failing.
QString LabelText(Label label) { return T(Text::TXT00499).split(u'|').value(int(label)); }

// The name with the id, or the id alone where the account has no name.
QString NameAndId(const QString& name, unsigned id) {
  return name.isEmpty() ? QString::number(id) : name + QStringLiteral(" (") + QString::number(id) + u')';
}
QString UserName(uid_t uid) { return NameAndId(UserNameInDatabase(uid), uid); }
QString GroupName(gid_t gid) { return NameAndId(GroupNameInDatabase(gid), gid); }

// The type letter comes first, then the nine permission bits from 0400 down to 01, then the low
// twelve bits in octal padded to four digits. For example, mode 0100644 gives "-rw-r--r--
// (0644)".
QString ModeText(mode_t mode) {
  QString text;
  text += S_ISDIR(mode) ? u'd' : S_ISLNK(mode) ? u'l' : S_ISREG(mode) ? u'-' : u'?';
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? QChar(letters[bit]) : QChar(u'-');
  return text + QStringLiteral("  (") + QString::number(mode & 07777, 8).rightJustified(4, u'0') + u')';
}

// Whole seconds in local time; the nanoseconds are dropped.
QString TimeText(const timespec& t) {
  return QDateTime::fromSecsSinceEpoch(t.tv_sec).toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss"));
}

}  // namespace

std::vector<PropertyRow> FileProperties(const QString& path) {
  struct stat st {};
  const std::string native = NativePath(path);
  // lstat, not stat, so a link is described itself rather than its target.
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) return {};
  std::vector<PropertyRow> rows;
  rows.push_back({LabelText(LPath), DisplayPath(path)});
  QString kind = S_ISDIR(st.st_mode) ? LabelText(LFolder) : S_ISREG(st.st_mode) ? LabelText(LFile) : LabelText(LOther);
  if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    // readlink puts no terminating zero, so only the n bytes it reports are converted; when it
    // fails the link label stands with nothing after it.
    const ssize_t n = ::readlink(native.c_str(), target.data(), target.size());
    kind = LabelText(LLink) + QStringLiteral(" ") + (n > 0 ? DisplayPath(PathFromNative(target.data(), size_t(n))) : QString());
  }
  rows.push_back({LabelText(LType), kind});
  // Folders get no size row, so a folder yields eight rows and anything else nine.
  if (!S_ISDIR(st.st_mode)) rows.push_back({LabelText(LSize), FormatNumberLocalized(double(st.st_size), 0) + QStringLiteral(" B")});
  rows.push_back({LabelText(LOwner), UserName(st.st_uid)});
  rows.push_back({LabelText(LGroup), GroupName(st.st_gid)});
  rows.push_back({LabelText(LMode), ModeText(st.st_mode)});
  rows.push_back({LabelText(LModified), TimeText(st.st_mtim)});
  rows.push_back({LabelText(LAccessed), TimeText(st.st_atim)});
  rows.push_back({LabelText(LChanged), TimeText(st.st_ctim)});
  return rows;
}

void OpenPropertiesWindow(int ownerWindow, const QString& path) {
  const std::vector<PropertyRow> rows = FileProperties(path);
  if (rows.empty()) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00153), ReqOk | ReqIconInfo);
    return;
  }
  const QString title = T(Text::MEN00098) + QStringLiteral(" - ") + DisplayPath(FileNamePart(path));
  if (GuiIsHeadless()) {
    // Nobody can see a window: the rows go where the messages go.
    QString text;
    for (const PropertyRow& row : rows) text += row.label + QStringLiteral(": ") + row.value + QStringLiteral("\r\n");
    MessageRequester(title, text, ReqOk);
    return;
  }
  const int width = 560, rowHeight = 26;
  // 20 above the rows, one row height per row and 50 for the button; nine rows give 20 + 234 + 50
  // = 304 before scaling.
  const int height = 20 + int(rows.size()) * rowHeight + 50;
  // Built invisible and shown only once its gadgets exist; centred on the owner when that is a
  // live window, else on the screen.
  const int flags = (IsWindow(ownerWindow) ? WindowWindowCentered : WindowScreenCentered) | WindowInvisible;
  const int box = OpenWindow(AnyNumber, 0, 0, Scaled(width), Scaled(height), title, flags,
                             IsWindow(ownerWindow) ? ownerWindow : -1);
  if (box < 0) return;
  // The gadgets go into the new window's list; the earlier list is put back at the end so the
  // caller's later gadget calls keep their target.
  const int previousList = CurrentGadgetListWindow();
  UseGadgetList(box);
  int y = 15;
  for (const PropertyRow& row : rows) {
    const int label = MakeText(AnyNumber, 15, y + 3, 115, 20, row.label + u':');
    SetGadgetFont(label, FontTahomaBold);
    // Read-only fields, so a path or a time can be selected and copied.
    MakeString(AnyNumber, 135, y, width - 150, 22, row.value, StringReadOnly);
    y += rowHeight;
  }
  const int ok = MakeButton(AnyNumber, width / 2 - 60, y + 12, 120, 25, T(Text::GAD00108), FontTahomaBold, ButtonDefault);
  AddKeyboardShortcut(box, Qt::Key_Return, ReturnKey);
  AddKeyboardShortcut(box, Qt::Key_Enter, ReturnKey);
  AddKeyboardShortcut(box, Qt::Key_Escape, EscapeKey);
  WindowWidget(box)->setWindowModality(Qt::ApplicationModal);
  HideWindow(box, false);
  SetActiveWindow(box);
  SetActiveGadget(ok);
  for (;;) {
    const int kind = WaitWindowEvent();
    // Events of other windows are dropped here; a termination request ends the loop at once,
    // whichever window it came through.
    if (TerminationRequested() || EventWindow() != box) {
      if (TerminationRequested()) break;
      continue;
    }
    if (kind == EventKindCloseWindow || (kind == EventKindGadget && EventGadget() == ok) ||
        (kind == EventKindMenu && (EventMenu() == ReturnKey || EventMenu() == EscapeKey)))
      break;
  }
  // The shortcuts are removed while the window still exists, before it is closed.
  RemoveKeyboardShortcut(box, Qt::Key_Return);
  RemoveKeyboardShortcut(box, Qt::Key_Enter);
  RemoveKeyboardShortcut(box, Qt::Key_Escape);
  CloseWindow(box);
  if (previousList >= 0) UseGadgetList(previousList);
}
