// The file-operation window and the run it drives.
//
// Steps of RunFileOperation, in this order:
// 1. Preparation (window 3 is open and empty): the caption and the information lines by mode;
//    for Recycle the warning when the listed folder's volume has no usable trash; the question
//    when a volume's top folder is listed with its subfolders; the target folder checked; the
//    entries taken from the listing (FileOperation::Prepare), all ticked, each with its pending
//    status.
// 2. The window's own event loop: every event but the start button and the close of window 3 is
//    dropped, so the main loop's commands cannot run meanwhile.
// 3. The run (start button): FileOperation::Run with the window as its reporter; each entry gets
//    its status and colour, its tick goes once it was acted on. Escape is looked for between
//    entries, during a copy by CopyProgressRoutine, and while the run waits for a commit. The
//    window stays open with the statuses.
// 4. The end (close of window 3): after a run that removed or moved files the listing is
//    emptied, since it no longer shows what is on the disk; table `liste` stays.
//
// Ownership: RunFileOperation owns window 3 from the preparation to its close, and the copy
// progress hooks of common/file_utils for the length of a run (restored afterwards).
#include "ui/file_operation_window.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/instance_locks.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "output/file_operations.h"
#include "platform/gui/auto_resize.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/termination.h"
#include "platform/trash.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"

void OpenFileOperationWindow() {
  const int previousList = CurrentGadgetListWindow();
  // The usual size where the screen has room for it; on a smaller screen (a large interface
  // scale) the room there is, so that the list, the start button and the bars stay in view
  // without scrolling, down to a least size below which the window's gadgets scroll instead.
  const QSize room = OwnedWindowRoom(MainWindow);
  const int w = std::min(DefaultWindowWidth, std::max(room.width(), Scaled(480)));
  const int h = std::min(DefaultWindowHeight, std::max(room.height(), Scaled(300)));
  if (OpenWindow(FileOperationWindow, 0, 0, w, h, T(Text::GAD00229) + QStringLiteral(" - ") + T(Text::GAD00238),
                 WindowSystemMenu | WindowSizeGadget | WindowWindowCentered | WindowEscapeCloses, MainWindow) < 0)
    return;
  SetFileOperationWindowOpen(true);
  UseGadgetList(FileOperationWindow);
  const int lineWidth = w - Scaled(20);
  TextGadget(FileOpCaptionText, Scaled(10), Scaled(10), lineWidth, Scaled(20), T(Text::GAD00230));
  SetGadgetFont(FileOpCaptionText, FontSegoeBold);
  TextGadget(FileOpSourceText, Scaled(10), Scaled(35), lineWidth, Scaled(15), T(Text::GAD00252));
  TextGadget(FileOpTargetText, Scaled(10), Scaled(55), lineWidth, Scaled(15), T(Text::GAD00236));
  TextGadget(FileOpNoteText, Scaled(10), Scaled(75), lineWidth, Scaled(15), QString());
  ListIconGadget(FileOpEntryList, Scaled(10), Scaled(95), lineWidth, h - Scaled(155), T(Text::GAD00264), Scaled(110),
                 ListIconCheckBoxes | ListIconFullRowSelect);
  AddGadgetColumn(FileOpEntryList, 1, T(Text::GAD00265), lineWidth - Scaled(110) - Scaled(30));
  ButtonGadget(FileOpStartButton, Scaled(10), h - Scaled(45), Scaled(140), Scaled(35), T(Text::GAD00246));
  SetGadgetFont(FileOpStartButton, FontSegoeBold);
  TextGadget(FileOpCounterText, Scaled(170), h - Scaled(42), Scaled(140), Scaled(15), QStringLiteral("0 / 0"), TextRight);
  // The bars and the Escape note: their usual width in a window of the usual width; in one fitted
  // to a smaller screen, up to its right margin, as the list above them.
  const int barWidth = w < DefaultWindowWidth ? w - Scaled(330) : Scaled(385);
  ProgressBarGadget(FileOpFileProgressBar, Scaled(320), h - Scaled(53), barWidth, Scaled(8), 0, 100, ProgressSmooth);
  HideGadget(FileOpFileProgressBar, true);
  ProgressBarGadget(FileOpProgressBar, Scaled(320), h - Scaled(43), barWidth, Scaled(15), 0, 100, ProgressSmooth);
  TextGadget(FileOpEscapeText, Scaled(320), h - Scaled(23), barWidth, Scaled(15), T(Text::TXT00084));
  SetGadgetColour(FileOpEscapeText, FrontColour, QColor(136, 136, 136));
  // Said only while the run goes on: before and after it, Escape closes the window.
  HideGadget(FileOpEscapeText, true);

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

namespace {

const QColor DoneColour(204, 255, 204);
const QColor FailedColour(255, 204, 153);
// Least time between two looks at the window events while entries are handled.
constexpr int EntryPollMs = 25;
// Least time between two moves of a bar: a progress bar repaints at once when its value
// changes, which would cost more than the copy of a small file.
constexpr int BarUpdateMs = 40;

std::optional<FileOperationMode> ModeOf(const QString& mode) {
  if (mode == QLatin1String("Recycle")) return FileOperationMode::Recycle;
  if (mode == QLatin1String("Delete")) return FileOperationMode::Delete;
  if (mode == QLatin1String("Copy")) return FileOperationMode::Copy;
  if (mode == QLatin1String("Move")) return FileOperationMode::Move;
  if (mode == QLatin1String("Replicate")) return FileOperationMode::Replicate;
  return std::nullopt;
}

// Looks at the window events at most every EntryPollMs; true when Escape was pressed.
struct EscapeWatch {
  QElapsedTimer since;
  bool Pressed() {
    if (since.isValid() && since.elapsed() < EntryPollMs) return false;
    since.start();
    return PollEscapeOnly();
  }
};

// Asks whether to stop; true on Yes.
bool ConfirmStop() { return MessageRequester(T(Text::GAD00229), T(Text::GAD00262), ReqYesNo) == AnswerYes; }

// Sets a bar (and the counter) at most every BarUpdateMs unless forced.
struct BarThrottle {
  QElapsedTimer since;
  bool Due(bool force) {
    if (!force && since.isValid() && since.elapsed() < BarUpdateMs) return false;
    since.start();
    return true;
  }
};

void SetBar(int gadget, int value) {
  if (GetGadgetState(gadget) != value) SetGadgetState(gadget, value);
}

void SetCounter(int done, int n) {
  SetGadgetText(FileOpCounterText, QString::number(done) + QStringLiteral(" / ") + QString::number(n));
}

// The hooks of CopyProgressRoutine for the length of a run: Escape from the throttled poll (which
// also keeps the window painted; `beforeAsking` brings the window up to date before the question),
// the file bar of window 3 (`filePercent` keeps its latest value, also one not shown yet).
class ProgressHooks {
 public:
  ProgressHooks(EscapeWatch& watch, BarThrottle& fileBar, int& filePercent, std::function<void()> beforeAsking)
      : escape_(EscapePressedHook), bar_(SetProgressBarHook), events_(HandleWindowEventHook) {
    EscapePressedHook = [&watch, beforeAsking = std::move(beforeAsking)] {
      if (!watch.Pressed()) return false;
      beforeAsking();
      return true;
    };
    SetProgressBarHook = [&fileBar, &filePercent](int gadget, int value) {
      filePercent = value;
      if (fileBar.Due(false)) SetBar(gadget, value);
    };
    HandleWindowEventHook = [] {};
    CopyProgressGadget = FileOpFileProgressBar;
  }
  ~ProgressHooks() {
    EscapePressedHook = escape_;
    SetProgressBarHook = bar_;
    HandleWindowEventHook = events_;
  }
  ProgressHooks(const ProgressHooks&) = delete;
  ProgressHooks& operator=(const ProgressHooks&) = delete;

 private:
  std::function<bool()> escape_;
  std::function<void(int, int)> bar_;
  std::function<void()> events_;
};

// Window 3 as the run's reporter: list 290 shows each entry's status and colour, bar 293 and
// counter 292 the entries, bar 294 the file being copied. The statuses, the counter and the
// entries' bar are painted together, at most every BarUpdateMs: what comes within that time is
// kept and painted at the first call after it (a chunk of a copy, the next entry, the run's
// wait for a commit), and everything is painted before anything is asked and at the end.
class WindowReporter : public FileOperationReporter {
 public:
  WindowReporter(int count, bool copies)
      : count_(count), copies_(copies), hooks_(watch_, fileBar_, filePercent_, [this] { ShowNow(); }) {}
  ~WindowReporter() override { Refresh(true); }
  WindowReporter(const WindowReporter&) = delete;
  WindowReporter& operator=(const WindowReporter&) = delete;

  // Escape and Yes stop the run, and so does a request to end the program, which asks nothing.
  // Escape pressed while the run waited for a commit counts here.
  bool StopRequested() override {
    if (TerminationRequested()) return true;
    Refresh(false);
    if (!std::exchange(escaped_, false) && !watch_.Pressed()) return false;
    ShowNow();
    return ConfirmStop() || TerminationRequested();
  }
  // The statuses, the counter and the bars as they are, however recently they were painted:
  // the stop question is answered on what has been done.
  void ShowNow() {
    Refresh(true);
    if (copies_) SetBar(FileOpFileProgressBar, filePercent_);
  }
  bool Chosen(int index) override { return GetGadgetItemState(FileOpEntryList, index) & ItemChecked; }
  void EntryStarted(int) override { CopyCancelFlag = 0; }
  void EntryFinished(int index, const EntryStatus& status) override {
    finished_.push_back({index, status});
    Refresh(false);
  }
  bool CopyProgress(qint64 total, qint64 copied) override {
    Refresh(false);
    return CopyProgressRoutine(total, copied) == CopyCancel;
  }
  void Progress(int handled, int done) override {
    // The file bar goes back to 0 after each entry (not when a commit reports earlier ones
    // during a copy).
    if (copies_ && handled != handled_) SetBar(FileOpFileProgressBar, filePercent_ = 0);
    counted_ = counted_ || handled != handled_ || done != done_;
    handled_ = handled;
    done_ = done;
    Refresh(false);
  }
  void Waiting() override {
    Refresh(false);
    // Keeps the window painted; an Escape meanwhile is kept for the next entry's turn.
    if (watch_.Pressed()) escaped_ = true;
  }

 private:
  // What was reported since the last paint, painted when `force` or once BarUpdateMs have passed.
  void Refresh(bool force) {
    if (finished_.empty() && !counted_) return;
    if (!shown_.Due(force)) return;
    if (!finished_.empty()) {
      SetGadgetRedraw(FileOpEntryList, false);
      for (const auto& [index, status] : finished_) {
        SetGadgetItemText(FileOpEntryList, index, status.text, 0);
        SetGadgetItemColour(FileOpEntryList, index, BackColour,
                           status.state == EntryState::Done ? DoneColour : FailedColour, 0);
        // An entry acted on loses its tick; a gone or unticked one keeps its state.
        if (status.state == EntryState::Done || status.state == EntryState::Failed)
          SetGadgetItemState(FileOpEntryList, index, 0);
      }
      finished_.clear();
      SetGadgetRedraw(FileOpEntryList, true);
    }
    SetBar(FileOpProgressBar, handled_);
    SetCounter(done_, count_);
    counted_ = false;
  }

  int count_;
  bool copies_;
  int handled_ = 0, done_ = 0, filePercent_ = 0;  // as last reported
  bool counted_ = false;  // handled_ or done_ changed since the last paint
  bool escaped_ = false;  // Escape pressed while the run waited
  EscapeWatch watch_;
  BarThrottle fileBar_, shown_;
  ProgressHooks hooks_;
  std::vector<std::pair<int, EntryStatus>> finished_;  // reported, not painted yet
};

// The options of the run on the listing on show and from the file-operation page, read once
// before the window is filled (only modal messages come between, so none of them can change
// meanwhile).
FileOperationOptions ReadFileOperationOptions(FileOperationMode mode, const QString& targetFolder) {
  FileOperationOptions options = FileOperationOn(ListingOnShow(), mode);
  options.targetFolder = WithSlash(targetFolder);
  options.keepDates = GetGadgetState(KeepDatesCheck) == 1;
  options.modifiedFromCreated = GetGadgetState(ModifiedFromCreatedCheck) == 1;
  options.replaceExisting = GetGadgetState(ExistingFilesCombo) == 1;
  return options;
}

}  // namespace

int RunFileOperation(const QString& modeText, const QString& caption, const QString& targetFolder) {
  if (!IsWindow(FileOperationWindow)) return 0;
  const std::optional<FileOperationMode> chosenMode = ModeOf(modeText);
  if (!chosenMode) {
    CloseFileOperationWindow();
    return 0;
  }
  const FileOperationMode mode = *chosenMode;
  const FileOperationOptions options = ReadFileOperationOptions(mode, targetFolder);
  const QString& target = options.targetFolder;
  const bool copies = mode == FileOperationMode::Copy || mode == FileOperationMode::Move;
  QString pending = PendingStatus(mode);

  // 1. Preparation.
  SetGadgetText(FileOpCaptionText, caption);
  SetGadgetText(FileOpSourceText, T(Text::GAD00252) + u' ' + OneLinePath(options.sourceFolder));
  switch (mode) {
    case FileOperationMode::Recycle: SetGadgetText(FileOpTargetText, T(Text::GAD00236) + u' ' + T(Text::GAD00253)); break;
    case FileOperationMode::Delete: SetGadgetText(FileOpTargetText, T(Text::GAD00236) + QStringLiteral(" -")); break;
    default: SetGadgetText(FileOpTargetText, T(Text::GAD00236) + u' ' + OneLinePath(target)); break;
  }
  if (copies) {
    SetGadgetText(FileOpNoteText, GetGadgetText(ExistingFilesCombo));
    HideGadget(FileOpFileProgressBar, false);
  }
  if (mode == FileOperationMode::Recycle) {
    const QString volume = VolumeRootOf(options.sourceFolder);
    if (!RecycleBinDrives().contains(volume)) {
      const QString warning = T(Text::GAD00273).replace(QLatin1String("XY"), DisplayPath(volume));
      SetGadgetText(FileOpNoteText, warning);
      pending = PendingStatus(FileOperationMode::Delete);
      // A refused home trash is the user's to mend: the message says why, with what to do.
      QString message = warning;
      if (const QString why = TrashRefusalFor(options.sourceFolder); !why.isEmpty())
        message += u'\n' + why.left(1).toUpper() + why.mid(1) + u'.';
      MessageRequester(T(Text::GAD00229), message, ReqOk | ReqIconWarning);
    }
  }
  // A whole volume with its subfolders is a great many files: asked first, No the default.
  if (ListsWholeVolume(options) &&
      MessageRequester(T(Text::GAD00229), T(Text::GAD00272), ReqYesNo | ReqIconWarning | ReqDefaultSecond) != AnswerYes) {
    CloseFileOperationWindow();
    return 0;
  }
  if (!targetFolder.isEmpty() && !IsExistingFolder(target)) {
    MessageRequester(T(Text::GAD00229), T(Text::GAD00245), ReqOk);
    CloseFileOperationWindow();
    return 0;
  }
  ShowWaitCursor();
  FileOperation operation(options);
  const QStringList entries = operation.Prepare();
  ShowArrowCursor();
  const int n = int(entries.size());
  SetGadgetRedraw(FileOpEntryList, false);
  for (const QString& relative : entries) {
    // A line break in a name would start a cell of its own: the name is shown whole, escaped.
    const int item = AddGadgetItem(FileOpEntryList, -1, pending + u'\n' + OneLinePath(relative));
    SetGadgetItemState(FileOpEntryList, item, ItemChecked);
  }
  SetGadgetRedraw(FileOpEntryList, true);
  SetGadgetText(FileOpCounterText, QStringLiteral("0 / ") + QString::number(n));
  SetGadgetAttribute(FileOpProgressBar, AttrMaximum, std::max(n, 1));
  SetGadgetState(FileOpProgressBar, 0);

  // 2. The window's event loop; 3. the run at the start button.
  int done = 0;
  bool stop = false, ran = false;
  for (;;) {
    // A request to end the program closes the window as its close box does (its event may have
    // been dropped by the run's look for Escape).
    if (TerminationRequested()) break;
    const int kind = WaitWindowEvent();
    const int window = EventWindow();
    if (kind == EventKindCloseWindow || stop) {
      if (window == FileOperationWindow) break;
      continue;
    }
    if (kind != EventKindGadget || window != FileOperationWindow || EventGadget() != FileOpStartButton || ran) continue;
    ran = true;
    DisableGadget(FileOpStartButton, true);
    HideGadget(FileOpEscapeText, false);
    ShowWaitCursor();
    FileOperationSummary summary;
    {
      WindowReporter reporter(n, copies);
      summary = operation.Run(reporter);
    }
    done = summary.done;
    stop = summary.stopped;
    // Where the run stopped, the counter and the bars say so.
    if (copies) SetBar(FileOpFileProgressBar, 0);
    SetBar(FileOpProgressBar, summary.handled);
    SetCounter(summary.done, n);
    FitFileOperationStatusColumn();
    // Nothing is left to stop: Escape closes the window again.
    HideGadget(FileOpEscapeText, true);
    ShowArrowCursor();
  }

  // 4. The end.
  CloseFileOperationWindow();
  // Only entries that are gone from where they were listed make the rows wrong: a run in which
  // every entry was refused leaves the listing as it is.
  if (done > 0 &&
      (mode == FileOperationMode::Recycle || mode == FileOperationMode::Delete || mode == FileOperationMode::Move)) {
    MessageRequester(T(Text::GAD00229), T(Text::GAD00263), ReqOk);
    // The listing no longer shows the disk: its count, titles and scroll range go with its rows.
    ClearListing();
  }
  return 1;
}
