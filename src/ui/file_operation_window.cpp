#include "ui/file_operation_window.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

#include "common/auto_resize.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"
#include "shell/single_instance.h"
#include "shell/state.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"

void OpenFileOperationWindow() {
  const int previousList = CurrentGadgetListWindow();
  const int w = DefaultWindowWidth, h = DefaultWindowHeight;
  if (OpenWindow(FileOperationWindow, 0, 0, w, h, T("GAD00229") + QStringLiteral(" - ") + T("GAD00238"),
                 WindowSystemMenu | WindowSizeGadget | WindowWindowCentered, MainWindow) < 0)
    return;
  SetFileOperationWindowOpen(true);
  UseGadgetList(FileOperationWindow);
  const int lineWidth = w - Scaled(20);
  TextGadget(FileOpCaptionText, Scaled(10), Scaled(10), lineWidth, Scaled(20), T("GAD00230"));
  SetGadgetFont(FileOpCaptionText, FontSegoeBold);
  TextGadget(FileOpSourceText, Scaled(10), Scaled(35), lineWidth, Scaled(15), T("GAD00252"));
  TextGadget(FileOpTargetText, Scaled(10), Scaled(55), lineWidth, Scaled(15), T("GAD00236"));
  TextGadget(FileOpNoteText, Scaled(10), Scaled(75), lineWidth, Scaled(15), QString());
  ListIconGadget(FileOpEntryList, Scaled(10), Scaled(95), lineWidth, h - Scaled(155), T("GAD00264"), Scaled(110),
                 ListIconCheckBoxes | ListIconFullRowSelect);
  AddGadgetColumn(FileOpEntryList, 1, T("GAD00265"), lineWidth - Scaled(110) - Scaled(30));
  ButtonGadget(FileOpStartButton, Scaled(10), h - Scaled(45), Scaled(140), Scaled(35), T("GAD00246"));
  SetGadgetFont(FileOpStartButton, FontSegoeBold);
  TextGadget(FileOpCounterText, Scaled(170), h - Scaled(42), Scaled(140), Scaled(15), QStringLiteral("0 / 0"), TextRight);
  ProgressBarGadget(FileOpFileProgressBar, Scaled(320), h - Scaled(53), Scaled(385), Scaled(8), 0, 100, ProgressSmooth);
  HideGadget(FileOpFileProgressBar, true);
  ProgressBarGadget(FileOpProgressBar, Scaled(320), h - Scaled(43), Scaled(385), Scaled(15), 0, 100, ProgressSmooth);
  TextGadget(FileOpEscapeText, Scaled(320), h - Scaled(23), Scaled(385), Scaled(15), T("TXT00084"));
  SetGadgetColor(FileOpEscapeText, FrontColour, QColor(136, 136, 136));

  WindowBounds(FileOperationWindow, w, h, 16000, 16000);
  RegisterAutoResizeGadget(FileOperationWindow, FileOpEntryList, AutoResizeLeft | AutoResizeTop | AutoResizeRight | AutoResizeBottom);
  SetAutoResizeStretchColumn(FileOpEntryList, 1);
  // The file bar moves with the entries' bar, so the two stay together when the window grows.
  for (int gadget : {FileOpStartButton, FileOpCounterText, FileOpProgressBar, FileOpFileProgressBar, FileOpEscapeText})
    RegisterAutoResizeGadget(FileOperationWindow, gadget, AutoResizeLeft | AutoResizeBottom);
  SetActiveGadget(FileOpStartButton);
  if (previousList >= 0) UseGadgetList(previousList);
}

void CloseFileOperationWindow() {
  UnregisterAutoResizeWindow(FileOperationWindow);
  CloseWindow(FileOperationWindow);
  SetFileOperationWindowOpen(false);
}

void FitFileOperationStatusColumn() {
  QWidget* list = GadgetWidget(FileOpEntryList);
  if (!list) return;
  const QFontMetrics metrics(list->font());
  int wanted = 0;
  for (int i = 0; i < CountGadgetItems(FileOpEntryList); ++i)
    wanted = std::max(wanted, metrics.horizontalAdvance(GetGadgetItemText(FileOpEntryList, i, 0)));
  // Room for the check box and the cell's margins.
  wanted = std::min(wanted + Scaled(40), GadgetWidth(FileOpEntryList) / 2);
  const int status = GetGadgetColumnWidth(FileOpEntryList, 0);
  if (wanted <= status) return;
  const int entry = GetGadgetColumnWidth(FileOpEntryList, 1);
  SetGadgetColumnWidth(FileOpEntryList, 0, wanted);
  SetGadgetColumnWidth(FileOpEntryList, 1, std::max(Scaled(100), entry - (wanted - status)));
}
