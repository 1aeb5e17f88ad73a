/*
 * Reads the option pages into the OutputOptions record an output starts with, and supplies the
 * main window's part of an output through MainOutputWindow. That part covers bringing the window
 * forward, owning dialogs, showing and ending a wait window while a writer works, and opening the
 * written file. ReadOutputOptions fills the record from the settings records, the listing on show
 * and the window title. OutputTo adds a target.
 */
#include "ui/output_options_window.h"

#include <QWidget>
#include <algorithm>

#include "base/text_table.h"
#include "output/state.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/open_with_desktop.h"
#include "ui/settings.h"

namespace {

class MainOutputWindow final : public OutputWindow {
 public:
  void BringForward() override { SetActiveWindow(MainWindow); }
  QWidget* DialogOwner() override { return WindowWidget(MainWindow); }

  // Modal rather than a disabled owner: that would grey this window out with it.
  void OpenWriterWait(qint64 bytes) override {
    // If OpenWindow fails, the return comes before any gadget list is switched, so nothing needs
    // restoring.
    const int previous = CurrentGadgetListWindow();
    if (OpenWindow(WriterWaitWindow, 0, 0, Scaled(300), Scaled(100), T(Text::TXT00330),
                   WindowWindowCentered | WindowInvisible | WindowModal, MainWindow) < 0)
      return;
    // A title bar only: the writer ends the window, not the user.
    if (QWidget* w = WindowWidget(WriterWaitWindow))
      w->setWindowFlags((w->windowFlags() & ~(Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)) |
                        Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    UseGadgetList(WriterWaitWindow);
    // Whole MiB by integer division: 5,500,000 bytes show as 5 MiB, and anything under 1,048,576
    // bytes shows as 0.
    const QString text = T(Text::TXT00331) + QStringLiteral("\n\n(") + QString::number(bytes / 1024 / 1024) +
                         QStringLiteral(" MiB ") + T(Text::TXT00332) + u')';
    TextGadget(AnyNumber, 0, Scaled(30), Scaled(300), Scaled(60), text, TextCenter);
    // The window was opened invisible and appears only once its text is in place.
    HideWindow(WriterWaitWindow, false);
    // Puts back the gadget list that was open before, so the caller goes on building where it was.
    if (previous >= 0) UseGadgetList(previous);
  }

  void CloseWriterWait() override {
    // Nothing happens when the wait window was never opened or is already closed.
    if (IsWindow(WriterWaitWindow)) CloseWindow(WriterWaitWindow);
  }

  void ShowWrittenFile(const QString& path, const QString& lead) override { OpenWrittenFile(path, lead); }
};

}  // namespace

OutputOptions ReadOutputOptions() {
  // One static instance serves every output, so the address stored in the record stays valid.
  static MainOutputWindow window;
  OutputOptions o = OutputOptionsOf(SettingsRecordsFromWindow());
  o.listing = ListingOnShow();
  o.programTitle = GetWindowTitle(MainWindow);
  o.window = &window;
  return o;
}

OutputOptions OutputTo(const QString& target) {
  OutputOptions o = ReadOutputOptions();
  o.target = target;
  return o;
}
