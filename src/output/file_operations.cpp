// File operations on the files of the last listing, in window 3.
//
// Steps, in this order:
// 1. Preparation (window 3 is open and empty): the caption and the information lines by mode;
//    for Recycle the warning when the listed folder's volume has no usable trash; the question
//    when a volume's top folder is listed with its subfolders; the target folder checked; the
//    entries taken from table `liste` (only rows below StartFolder, so the source of an entry is
//    always the listed path itself), all ticked, each with its pending status.
// 2. The window's own event loop: every event but the start button and the close of window 3 is
//    dropped, so the main loop's commands cannot run meanwhile.
// 3. The run (start button): the ticked entries one by one, each with its status and colour;
//    Escape is looked for between entries and, during a copy, by CopyProgressRoutine. A stop
//    leaves the entry in turn untouched. The window stays open with the statuses.
// 4. The end (close of window 3): after a run that removed or moved files the listing is
//    emptied, since it no longer shows what is on the disk; table `liste` stays.
//
// The invariant of every operation: no source is removed before its complete copy is in place.
// - Copy writes into a temporary file in the target's folder (SavedFile), flushes it to the disk
//   and only then renames it to the target's name: a cancelled or failed copy (a full disk, a
//   read error, Escape) leaves no partial file and the old target untouched.
// - The target folder is made, resolved and checked once for the files that go into it in a row
//   (TargetFolders over SaveFolder); each file's own name is still checked. Durability: a file's
//   data is on the disk before its name appears; the folder's names are synced once, when the run
//   leaves the folder and always before the run shows its end. An entry shown as copied whose
//   folder then cannot be synced turns to failed. A move across file systems syncs the folder
//   before it removes the source, so a crash never loses both.
// - A target that is the source itself (the same device and inode) is refused before anything
//   is written; with the rule "keep existing files" the final rename never replaces a target,
//   even one that appeared during the copy.
// - Move renames within one file system; across file systems it copies as above and removes the
//   source only after the copy's rename succeeded. A source that cannot be removed then is
//   reported (the copy stays), never shown as moved.
// - Recycle renames into the desktop's trash after writing its description; where no trash can
//   be used the entry fails and the file stays: it is never deleted instead.
//
// Ownership: RunFileOperation owns window 3 from the preparation to its close, the copy progress
// hooks of common/file_utils for the length of a run (restored afterwards) and the run's
// TargetFolders (settled before the run's end is shown). The
// entries' statuses in list 290 are the only record of a run; nothing is logged.
#include "output/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "common/file_save.h"
#include "common/file_utils.h"
#include "common/long_loop.h"
#include "common/paths.h"
#include "engine/listing_start.h"
#include "output/export_frame.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/trash.h"
#include "shell/state.h"
#include "shell/text_table.h"
#include "ui/file_operation_window.h"
#include "ui/gadgets.h"
#include "ui/state.h"

namespace {

const QColor DoneColour(204, 255, 204);
const QColor FailedColour(255, 204, 153);
// Bytes copied between two calls of the progress routine: the bar of a large file moves and
// Escape answers within a fraction of a second.
constexpr qint64 CopyChunk = qint64(8) << 20;
// Least time between two looks at the window events while entries are handled.
constexpr int EntryPollMs = 25;
// Least time between two moves of a bar: a progress bar repaints at once when its value
// changes, which would cost more than the copy of a small file.
constexpr int BarUpdateMs = 40;

QString T(const char* key) { return Txt(QString::fromLatin1(key)); }

QString ErrorText(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

EntryResult Done() { return {EntryOutcome::Done, {}}; }
EntryResult Failed(const QString& why) { return {EntryOutcome::Failed, why}; }

enum class Mode { Recycle, Delete, Copy, Move, Replicate, Unknown };

Mode ModeOf(const QString& mode) {
  if (mode == QLatin1String("Recycle")) return Mode::Recycle;
  if (mode == QLatin1String("Delete")) return Mode::Delete;
  if (mode == QLatin1String("Copy")) return Mode::Copy;
  if (mode == QLatin1String("Move")) return Mode::Move;
  if (mode == QLatin1String("Replicate")) return Mode::Replicate;
  return Mode::Unknown;
}

// The status texts of a mode.
struct StatusTexts {
  QString pending, done, failed;
};

StatusTexts TextsOf(Mode mode) {
  switch (mode) {
    case Mode::Recycle: return {T("GAD00257"), T("GAD00258"), T("GAD00269")};
    case Mode::Delete: return {T("GAD00254"), T("GAD00258"), T("GAD00269")};
    case Mode::Copy: return {T("GAD00255"), T("GAD00259"), T("GAD00267")};
    case Mode::Move: return {T("GAD00256"), T("GAD00260"), T("GAD00268")};
    case Mode::Replicate: return {T("GAD00255"), T("GAD00259"), T("GAD00267")};
    case Mode::Unknown: break;
  }
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
bool ConfirmStop() {
  return MessageRequester(T("GAD00229"), T("GAD00262"), ReqYesNo) == AnswerYes;
}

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

// The hooks of CopyProgressRoutine for the length of a run: Escape from the throttled poll (which
// also keeps the window painted), the file bar of window 3.
class ProgressHooks {
 public:
  ProgressHooks(EscapeWatch& watch, BarThrottle& fileBar)
      : escape_(EscapePressedHook), bar_(SetProgressBarHook), events_(HandleWindowEventHook) {
    EscapePressedHook = [&watch] { return watch.Pressed(); };
    SetProgressBarHook = [&fileBar](int gadget, int value) {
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

// One entry of the list: its path below StartFolder.
struct Entry {
  QString relative;
};

// The candidate entries of the listing, in table order.
std::vector<Entry> CandidateEntries(Mode mode) {
  std::vector<Entry> entries;
  if (!OpenListDatabase()) return entries;
  ShowWaitCursor();
  ListRowReader reader(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path);
  ExportRow row;
  QString lastAdded;
  auto below = [](const QString& path) { return path.size() > StartFolder.size() && path.startsWith(StartFolder); };
  while (reader.Next(row)) {
    if (mode != Mode::Replicate) {
      // File rows only: a text, no marker, a full path that is not a folder's.
      if (!row.text.isEmpty() && row.marker.isEmpty() && row.path.startsWith(u'/') && !row.path.endsWith(u'/') &&
          below(row.path))
        entries.push_back({row.path.mid(StartFolder.size())});
      continue;
    }
    // Replicate: the folder of each listed file and each heading folder, once per run of equal
    // neighbours; files directly in the listed folder give none.
    QString folder;
    if (!row.text.isEmpty() && row.marker.isEmpty()) {
      if (!row.path.endsWith(u'/')) folder = row.path;
    } else if (row.text.startsWith(u'/')) {
      folder = row.text;
    }
    if (!folder.startsWith(u'/')) continue;
    folder = ParentFolder(folder.endsWith(u'/') ? folder + u'x' : folder);
    if (!folder.startsWith(StartFolder)) continue;
    folder = folder.mid(StartFolder.size());
    if (!folder.isEmpty() && folder != lastAdded) {
      entries.push_back({folder});
      lastAdded = folder;
    }
  }
  reader.Finish();
  ShowArrowCursor();
  CloseExportDatabase();
  return entries;
}

void SetStatus(int item, const QString& text, const QColor& colour) {
  SetGadgetItemText(FileOpEntryList, item, text, 0);
  SetGadgetItemColor(FileOpEntryList, item, BackColour, colour, 0);
}

// Times of the folder pair left behind, once all its files are written.
struct FolderTimes {
  bool keepDates = false, modifiedFromCreated = false;
  QString lastSource, lastTarget;
  void After(const QString& source, const QString& target) {
    if (!keepDates && !modifiedFromCreated) return;
    const QString sourceFolder = ParentFolder(source), targetFolder = ParentFolder(target);
    if (sourceFolder == lastSource) return;
    Flush();
    lastSource = sourceFolder;
    lastTarget = targetFolder;
  }
  void Flush() {
    if (!lastSource.isEmpty() && !lastTarget.isEmpty())
      CopyFileTimes(lastSource, lastTarget, keepDates, modifiedFromCreated);
  }
};

EntryResult DeleteListedFile(const QString& source) {
  if (::unlink(NativePath(source).c_str()) != 0) return Failed(ErrorText(errno));
  return Done();
}

EntryResult RecycleListedFile(const QString& source) {
  QString why;
  return MoveToTrash(source, &why) ? Done() : Failed(why);
}

EntryResult ReplicateFolder(const QString& target) {
  const std::string native = NativePath(NoSlash(target));
  if (!CreateFolderPath(ParentFolder(NoSlash(target)))) return Failed(QStringLiteral("cannot make its parent folder"));
  if (::mkdir(native.c_str(), 0777) != 0) return Failed(ErrorText(errno));
  return Done();
}

QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

TargetFolders::TargetFolders() = default;

TargetFolders::~TargetFolders() { Settle(nullptr); }

SaveFolder* TargetFolders::For(const QString& target, QString* why) {
  const QString folder = ParentFolder(target);
  if (open_ && open_->Path() == folder) {
    // Removed since its last file went there: made anew.
    if (!open_->Gone()) return open_.get();
    open_.reset();
  }
  Settle(nullptr);
  auto next = std::make_unique<SaveFolder>(folder);
  if (!next->Open(true)) {
    if (why) *why = next->Error();
    return nullptr;
  }
  open_ = std::move(next);
  return open_.get();
}

bool TargetFolders::Leaves(const QString& target) const { return open_ && open_->Path() != ParentFolder(target); }

bool TargetFolders::Sync(QString* why) {
  if (!open_ || open_->Sync()) return true;
  if (why) *why = open_->Error();
  return false;
}

bool TargetFolders::Settle(QString* why) {
  const bool ok = Sync(why);
  open_.reset();
  return ok;
}

EntryResult CopyListedFile(const QString& source, const QString& target, bool replace, TargetFolders* folders) {
  // Alone, the copy is on the disk with its name when this returns.
  if (!folders) {
    TargetFolders own;
    const EntryResult result = CopyListedFile(source, target, replace, &own);
    QString why;
    if (!own.Settle(&why) && result.outcome == EntryOutcome::Done) return Failed(why);
    return result;
  }
  // A FIFO or device would block or never end: only regular files are copied (O_NONBLOCK has no
  // effect on those).
  const int in = ::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return errno == ENOENT ? EntryResult{EntryOutcome::SourceMissing, {}} : Failed(ErrorText(errno));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return Failed(QStringLiteral("not a regular file"));
  }
  QString why;
  SaveFolder* folder = folders->For(target, &why);
  if (!folder) {
    ::close(in);
    return Failed(why);
  }
  // The rule "replace" replaces a write-protected target too, as the platform's copy does after
  // clearing its read-only attribute: its owner gets the write bit back for the copy (and keeps
  // it only when the copy is in place).
  struct WriteProtection {
    std::string path;
    mode_t mode = 0;
    bool lifted = false;
    ~WriteProtection() {
      if (lifted) ::chmod(path.c_str(), mode);
    }
  } protection;
  if (replace) {
    protection.path = NativePath(target);
    struct stat old {};
    if (::stat(protection.path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::faccessat(AT_FDCWD, protection.path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES &&
        ::chmod(protection.path.c_str(), (old.st_mode & 07777) | S_IWUSR) == 0) {
      protection.mode = old.st_mode & 07777;
      protection.lifted = true;
    }
  }
  std::optional<SavedFile> out;
  out.emplace(*folder, NameOf(target));
  bool opened = out->Open();
  if (!opened && folder->Gone()) {
    // The folder went away since the last file went there: made anew.
    out.reset();
    folder = folders->For(target, &why);
    if (folder) {
      out.emplace(*folder, NameOf(target));
      opened = out->Open();
    }
  }
  if (!opened) {
    ::close(in);
    return Failed(out ? out->Error() : why);
  }
  // Nothing is written before these two: a target that is the source itself (the same file
  // under another name, or through a link), and one that the rule keeps.
  if (const struct stat* existing = out->Existing()) {
    const bool same = SameFile(*existing, st);
    if (same || !replace) {
      out->Cancel();
      ::close(in);
      return Failed(same ? QStringLiteral("the target is the source itself") : QStringLiteral("the target exists"));
    }
  }
  out->SetMode(st.st_mode & 01777);
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  qint64 copied = 0;
  for (;;) {
    qint64 chunk = 0;
    if (!out->WriteFromFile(in, CopyChunk, &chunk)) {
      ::close(in);
      return Failed(out->Error());
    }
    copied += chunk;
    // The routine sees the size the file had; a file that grew is copied to its new end.
    if (CopyProgressRoutine(std::max<qint64>(st.st_size, copied), copied) == CopyCancel) {
      out->Cancel();
      ::close(in);
      return {EntryOutcome::Cancelled, {}};
    }
    if (chunk < CopyChunk) break;
  }
  ::close(in);
  out->SetModificationTime(st.st_mtim);  // as the platform's copy of a file keeps it
  if (!out->Commit(replace)) return Failed(out->Error());
  protection.lifted = false;  // the new file has the source's mode
  return Done();
}

EntryResult MoveListedFile(const QString& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders* folders) {
  TargetFolders own;
  if (!folders) folders = &own;
  const std::string sourceNative = NativePath(source), targetNative = NativePath(target);
  struct stat st {}, existing {};
  if (::lstat(sourceNative.c_str(), &st) != 0)
    return errno == ENOENT ? EntryResult{EntryOutcome::SourceMissing, {}} : Failed(ErrorText(errno));
  if (::stat(targetNative.c_str(), &existing) == 0) {
    struct stat followed {};
    if (SameFile(existing, st) || (::stat(sourceNative.c_str(), &followed) == 0 && SameFile(existing, followed)))
      return Failed(QStringLiteral("the target is the source itself"));
    if (!replace && S_ISREG(existing.st_mode)) return Failed(QStringLiteral("the target exists"));
  }
  QString why;
  if (!folders->For(target, &why)) return Failed(why);
  int rc = replace ? ::rename(sourceNative.c_str(), targetNative.c_str())
                   : ::renameat2(AT_FDCWD, sourceNative.c_str(), AT_FDCWD, targetNative.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse in one step: a hard link never replaces.
    rc = ::link(sourceNative.c_str(), targetNative.c_str());
    if (rc == 0 && ::unlink(sourceNative.c_str()) != 0) {
      ::unlink(targetNative.c_str());
      return Failed(ErrorText(errno));
    }
  }
  if (rc == 0) {
    // The renamed file is the source: its own times are the source's.
    if (keepDates || modifiedFromCreated) CopyFileTimes(target, target, keepDates, modifiedFromCreated);
    return Done();
  }
  if (errno != EXDEV) return Failed(errno == EEXIST ? QStringLiteral("the target exists") : ErrorText(errno));
  // Another file system: the complete copy first, the source removed only after it is in place.
  const EntryResult copy = CopyListedFile(source, target, replace, folders);
  if (copy.outcome != EntryOutcome::Done) return copy;
  if (keepDates || modifiedFromCreated) CopyFileTimes(source, target, keepDates, modifiedFromCreated);
  // Its name on the disk too, or a crash could lose both.
  if (!folders->Sync(&why)) return {EntryOutcome::CopiedSourceKept, why};
  if (::unlink(sourceNative.c_str()) != 0) return {EntryOutcome::CopiedSourceKept, ErrorText(errno)};
  return Done();
}

int RunFileOperation(const QString& modeText, const QString& caption, const QString& targetFolder) {
  const Mode mode = ModeOf(modeText);
  if (!IsWindow(FileOperationWindow)) return 0;
  const bool keepDates = GetGadgetState(KeepDatesCheck) == 1;
  const bool modifiedFromCreated = GetGadgetState(ModifiedFromCreatedCheck) == 1;
  const QString target = WithSlash(targetFolder);
  StatusTexts texts = TextsOf(mode);

  // 1. Preparation.
  SetGadgetText(FileOpCaptionText, caption);
  SetGadgetText(FileOpSourceText, T("GAD00252") + u' ' + DisplayPath(StartFolder));
  switch (mode) {
    case Mode::Recycle: SetGadgetText(FileOpTargetText, T("GAD00236") + u' ' + T("GAD00253")); break;
    case Mode::Delete: SetGadgetText(FileOpTargetText, T("GAD00236") + QStringLiteral(" -")); break;
    default: SetGadgetText(FileOpTargetText, T("GAD00236") + u' ' + DisplayPath(target)); break;
  }
  if (mode == Mode::Copy || mode == Mode::Move) {
    SetGadgetText(FileOpNoteText, GetGadgetText(ExistingFilesCombo));
    HideGadget(FileOpFileProgressBar, false);
  }
  if (mode == Mode::Recycle) {
    const QString volume = VolumeRootOf(StartFolder);
    if (!RecycleBinDrives().contains(volume)) {
      const QString warning = T("GAD00273").replace(QLatin1String("XY"), DisplayPath(volume));
      SetGadgetText(FileOpNoteText, warning);
      texts.pending = T("GAD00254");
      MessageRequester(T("GAD00229"), warning, ReqOk | ReqIconWarning);
    }
  }
  // A whole volume with its subfolders is a great many files: asked first, No the default.
  if (!StartFolder.isEmpty() && VolumeRootOf(StartFolder) == StartFolder && GetGadgetState(RecursiveCheck) == 1 &&
      MessageRequester(T("GAD00229"), T("GAD00272"), ReqYesNo | ReqIconWarning | ReqDefaultSecond) != AnswerYes) {
    CloseFileOperationWindow();
    return 0;
  }
  if (!targetFolder.isEmpty() && !IsExistingFolder(target)) {
    MessageRequester(T("GAD00229"), T("GAD00245"), ReqOk);
    CloseFileOperationWindow();
    return 0;
  }
  const std::vector<Entry> entries = CandidateEntries(mode);
  const int n = int(entries.size());
  SetGadgetRedraw(FileOpEntryList, false);
  for (const Entry& e : entries) {
    const int item = AddGadgetItem(FileOpEntryList, -1, texts.pending + u'\n' + DisplayPath(e.relative));
    SetGadgetItemState(FileOpEntryList, item, ItemChecked);
  }
  SetGadgetRedraw(FileOpEntryList, true);
  SetGadgetText(FileOpCounterText, QStringLiteral("0 / ") + QString::number(n));
  SetGadgetAttribute(FileOpProgressBar, AttrMaximum, std::max(n, 1));
  SetGadgetState(FileOpProgressBar, 0);
  const bool replace = GetGadgetState(ExistingFilesCombo) == 1;

  // 2. The window's event loop; 3. the run at the start button.
  int processed = 0, done = 0;
  bool stop = false, ran = false;
  for (;;) {
    const int kind = WaitWindowEvent();
    const int window = EventWindow();
    if (kind == EventKindCloseWindow || stop) {
      if (window == FileOperationWindow) break;
      continue;
    }
    if (kind != EventKindGadget || window != FileOperationWindow || EventGadget() != FileOpStartButton || ran) continue;
    ran = true;
    DisableGadget(FileOpStartButton, true);
    ShowWaitCursor();
    EscapeWatch watch;
    BarThrottle fileBar, entriesBar;
    int handled = 0;
    ProgressHooks hooks(watch, fileBar);
    FolderTimes folderTimes{keepDates, modifiedFromCreated, {}, {}};
    // The entries copied into the open target folder: shown as copied at once, they fail after
    // all when the folder's names cannot be put on the disk.
    TargetFolders folders;
    std::vector<int> unsynced;
    auto settle = [&] {
      QString why;
      if (!folders.Settle(&why))
        for (int item : unsynced) {
          SetStatus(item, texts.failed + QStringLiteral(" (") + why + u')', FailedColour);
          --done;
        }
      unsynced.clear();
    };
    for (int i = 0; i < n; ++i) {
      if (watch.Pressed() && ConfirmStop()) {
        stop = true;
        break;
      }
      const Entry& e = entries[std::size_t(i)];
      const QString source = StartFolder + e.relative;
      struct stat st {};
      // Copy and move see a missing source themselves, without a look of their own first.
      const bool opSeesSource = mode == Mode::Copy || mode == Mode::Move;
      if (!(GetGadgetItemState(FileOpEntryList, i) & ItemChecked)) {
        SetStatus(i, T("GAD00261"), FailedColour);
      } else if (!opSeesSource && ::lstat(NativePath(source).c_str(), &st) != 0) {
        SetStatus(i, T("GAD00266"), FailedColour);
      } else {
        EntryResult result;
        const QString entryTarget = target + e.relative;
        CopyCancelFlag = 0;
        if (folders.Leaves(entryTarget)) settle();
        switch (mode) {
          case Mode::Recycle: result = RecycleListedFile(source); break;
          case Mode::Delete: result = DeleteListedFile(source); break;
          case Mode::Copy: result = CopyListedFile(source, entryTarget, replace, &folders); break;
          case Mode::Move:
            result = MoveListedFile(source, entryTarget, replace, keepDates, modifiedFromCreated, &folders);
            break;
          case Mode::Replicate: result = ReplicateFolder(entryTarget); break;
          case Mode::Unknown: result = Failed(QStringLiteral("unknown operation")); break;
        }
        if (mode == Mode::Copy || mode == Mode::Move) SetBar(FileOpFileProgressBar, 0);
        if (result.outcome == EntryOutcome::Cancelled) {
          stop = true;
          break;
        }
        if (result.outcome == EntryOutcome::SourceMissing) {
          // Like a source found missing before: the tick stays, the entry is not counted.
          SetStatus(i, T("GAD00266"), FailedColour);
        } else {
          if (result.outcome == EntryOutcome::Done && mode == Mode::Copy && (keepDates || modifiedFromCreated))
            CopyFileTimes(source, entryTarget, keepDates, modifiedFromCreated);
          if (result.outcome == EntryOutcome::Done && (mode == Mode::Copy || mode == Mode::Move))
            folderTimes.After(source, entryTarget);
          if (result.outcome == EntryOutcome::Done) {
            SetStatus(i, texts.done, DoneColour);
            ++done;
            if (mode == Mode::Copy) unsynced.push_back(i);
          } else if (result.outcome == EntryOutcome::CopiedSourceKept) {
            SetStatus(i, T("TXT00480") + QStringLiteral(" (") + result.reason + u')', FailedColour);
          } else {
            SetStatus(i, result.reason.isEmpty() ? texts.failed : texts.failed + QStringLiteral(" (") + result.reason + u')',
                      FailedColour);
          }
          SetGadgetItemState(FileOpEntryList, i, 0);
          ++processed;
        }
      }
      handled = i + 1;
      if (entriesBar.Due(i + 1 == n)) {
        SetBar(FileOpProgressBar, i + 1);
        SetGadgetText(FileOpCounterText, QString::number(done) + QStringLiteral(" / ") + QString::number(n));
      }
    }
    // The last folder's names are on the disk before the run reports its end.
    settle();
    // Where the run stopped, the counter and the bar say so.
    SetBar(FileOpProgressBar, handled);
    SetGadgetText(FileOpCounterText, QString::number(done) + QStringLiteral(" / ") + QString::number(n));
    // The last folder pair has no following file to set its times.
    folderTimes.Flush();
    FitFileOperationStatusColumn();
    ShowArrowCursor();
  }

  // 4. The end.
  CloseFileOperationWindow();
  if (processed > 0 && (mode == Mode::Recycle || mode == Mode::Delete || mode == Mode::Move)) {
    MessageRequester(T("GAD00229"), T("GAD00263"), ReqOk);
    // The listing no longer shows the disk: its count, titles and scroll range go with its rows.
    ClearListing();
  }
  return 1;
}
