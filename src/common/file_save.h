#pragma once
// One road for every file the program writes whole (outputs, settings, documents made by other
// programs and put in place by us). The bytes go to a temporary file in the target's folder:
// an unnamed one (O_TMPFILE) where the file system allows it, so that nothing is left behind
// when the program is killed, else one under a short hidden name that is no longer than the
// target's own. Every write is checked, the data is synced to the disk, and only then is the
// file put in place by rename. So a full disk, a crash or a stop never leaves a half-written
// target: the old file stays as it was.
//
// What is written, and what is refused:
// - The path is taken as its real bytes (NativePath): names that are not UTF-8 work.
// - A symbolic link, on the way to the target or at its name, is followed only when it is the
//   writing user's own (effective uid) or root's; a link of anyone else is refused wherever it
//   lies ("... is a link of another user; it is not followed: name the folder it leads to
//   instead"). The path is walked component by component through descriptors, and a link is
//   judged and read through the descriptor it was opened as, so the link followed is the one
//   judged. The file a followed link points at is replaced; the link stays.
// - An existing target must be a regular file the user could truncate (write permission, not
//   immutable) and, in a sticky folder, one the user may replace. FIFOs, sockets, devices and
//   folders are refused.
// - An existing target keeps its mode and, where the user may give them (always as root), its
//   owner and group. When the group cannot be kept, its permission bits fall to those of others.
//
// Callers must know: Open() does the checks and may refuse; nothing is visible at the target's
// name before Commit() succeeds; a SavedFile that is destroyed uncommitted is cancelled. One
// object per save; it is not shared between threads, but separate objects may run at once.
//
// Many files into one folder (a copy of a listing): a SaveFolder resolves and checks the folder
// once and keeps it open; each SavedFile opened in it looks only at its own name there (a link
// at that name still goes the whole road above), and the folder is synced once for all of them.
// Durability then reads: a file's data is on the disk before its name appears; its name is on
// the disk once SaveFolder::Sync() has returned true. A caller reports a folder's files as lasting
// (or removes their sources) only after that.
//
// Many small files at once (a copy, one text file per listed file): a SaveBatch takes files that
// were opened and written and commits them together. It puts the data of all of them on the disk
// (one sync of each file system they are on; where that sync reports a failure, or cannot tell
// whose, each file is synced by itself to find out), then names each as Commit() does, then syncs
// their folders once (one sync of the file system for several folders). A file the batch reports
// committed is whole on the disk under its name; one it reports failed left its target as it was,
// or (when only its folder's sync failed) has its name but may lose it in a crash.
//
// A tree (the target folder of a copy): the chosen folder is opened by the rule above, every
// folder below it with SaveFolder::OpenBelow, from the chosen folder's descriptor by the same
// rule; a link another user planted, on the way or at a file's name, is refused before anything
// is written.
//
// The program's own folders (its settings, cache, work and temporary folders) and the settings
// read from them are trusted only where nobody but the user and root can have changed them, as
// ssh judges ~/.ssh: SaveFolder::OpenOwn walks the path by the link rule above and judges every
// level it reaches ("/", each folder of the path, each folder a followed link leads through) by
// OthersMayChange (common/ownership.h: owner, write bits, ACL); OpenOwnFile opens a file of such
// a folder by the same rule and judges the file too. A level that fails is refused, never used,
// whoever made it so.
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ownership.h"

class SaveBatch;
struct SaveWalk;

// The path of an open descriptor as the system has it (/proc/self/fd/N): no link on it. Empty
// when the system does not say.
std::string DescriptorPath(int fd);

class SaveFolder {
 public:
  explicit SaveFolder(const QString& folder);
  ~SaveFolder();  // syncs what is still pending (unchecked), closes
  SaveFolder(const SaveFolder&) = delete;
  SaveFolder& operator=(const SaveFolder&) = delete;

  // Resolves the folder with its links followed by the rule above and opens it; with `makeMissing`
  // the levels that do not exist are made, each in a level reached by the same rule. False,
  // with Error() saying why, when the folder cannot be reached or is not a folder.
  bool Open(bool makeMissing = false);
  // Opens the folder `relative` (levels separated by "/"; empty for `base` itself) below the open
  // folder `base`, walked from its descriptor by the rule above (".." is refused). With
  // `makeMissing` the missing levels are made. False, with Error(), when a level cannot be reached.
  bool OpenBelow(const SaveFolder& base, const QString& relative, bool makeMissing = false);
  // What a folder of the program's own is for: it holds the program's files (the settings
  // folder), or the program only makes private folders of its own in it, which it checks itself
  // (a temporary or cache folder such as /tmp). Only the latter is judged as a level on the way
  // (common/ownership.h: a folder a user namespace shows as the overflow uid's may be root's).
  enum class Own { HoldsFiles, HoldsPrivateFolders };
  // Opens a folder of the program's own by the rule of such folders (see above): every level
  // reached must pass OthersMayChange. The missing levels below `makeBelow` (a folder on the
  // path, never made itself; empty: nothing is made) are made with mode 0700. False, with
  // Error(), FailedLevel(), FailureReason() and Remedy(), when a level cannot be reached or is
  // refused (Refused()).
  bool OpenOwn(const QString& makeBelow = QString(), Own use = Own::HoldsFiles);
  // The mode of the levels Open and OpenBelow make (before the umask); 0777 unless set.
  void SetMadeMode(mode_t mode) { madeMode_ = mode; }
  // The open folder's path as the system has it, with "/": no link on it.
  QString RealPath() const;
  // The open folder's descriptor, owned by the folder; -1 when it is not open.
  int Descriptor() const { return fd_; }
  // Puts the names committed in the folder so far, and the levels Open made, on the disk. False,
  // with Error(), when the sync failed: those names may not survive a crash.
  bool Sync();
  // Puts a symbolic link `name` (one component) with the target text `linkText` in the open
  // folder: made under a temporary name, given `times` (access, modification; null: none set)
  // and the owner and group of `ownerOf` where the user may give them (null: the user's own),
  // then renamed to `name`, never over an existing name unless `replaceExisting` (a name is
  // replaced itself, never followed). Its name is on the disk after Sync(). False, with *why,
  // when it could not be put there; nothing is left behind then.
  bool PlaceLink(const QString& name, const std::string& linkText, bool replaceExisting, const struct timespec* times,
                 QString* why, const struct stat* ownerOf = nullptr);
  // A move's look at the entry `name` (one component) of the open folder that it would rename
  // over, following nothing but the user's own or root's links: false, with *why in a save's
  // words, for a link of another user, and for another user's entry that a save would refuse
  // to replace (not a regular file, not writable for this user, or not this user's to replace in
  // a sticky folder). True when nothing is there, for an entry of the user's own and for a link
  // of the user's or root's (the move replaces the link itself). `exists` tells whether anything
  // is there, and `leadsTo` gets the status of what the name leads to by that rule (the entry
  // itself where nothing is followed).
  bool MayRenameOver(const QString& name, bool* exists, struct stat* leadsTo, QString* why) const;
  // True once the folder has been removed since Open (files can no longer be put in it).
  bool Gone() const;
  bool IsOpen() const { return fd_ >= 0; }
  const QString& Path() const { return path_; }  // as given
  const QString& Error() const { return error_; }
  // After a failed Open: the level that could not be reached or made, and the system's error
  // number for it; 0 when the rule refused (a link of another user).
  const QString& FailedLevel() const { return failedLevel_; }
  int ErrorNumber() const { return errorNumber_; }
  // After a failed Open: why, without the path (the system's reason, or the rule's, with what
  // the user can do about that level where there is something: "reason; remedy").
  const QString& FailureReason() const { return reason_; }
  // After a refusal: what the user can do about the level alone (empty when nothing there).
  const QString& Remedy() const { return remedy_; }
  // After a failed Open: the link rule or the rule of the program's own folders refused a level.
  bool Refused() const { return refused_; }

 private:
  friend class SavedFile;
  friend class SaveBatch;
  friend struct OwnFile OpenOwnFile(const SaveFolder& folder, const QString& name);
  void Reset();
  // The end of a walk: the folder it reached opened, or its failure kept.
  bool Take(SaveWalk& walk, bool walked, const QString& why);
  // Sync() for a folder whose file system was synced as a whole: only the levels Open made on
  // another file system are synced one by one.
  bool SyncAfterFileSystem(dev_t synced);
  QString path_, error_, failedLevel_, reason_, remedy_;
  int errorNumber_ = 0;
  bool refused_ = false;
  mode_t madeMode_ = 0777;
  std::string resolved_;              // the folder with its links followed, as real bytes
  std::vector<std::string> madeIn_;   // folders that got a new level from Open, deepest first
  int fd_ = -1;
  bool syncable_ = false;
  bool pending_ = false;  // names committed since the last sync
  bool inMemory_ = false; // tmpfs or ramfs: nothing to put on a disk
  dev_t device_ = 0;      // the file system the open folder is on
};

// A file of a folder opened by SaveFolder::OpenOwn, opened for reading by the same rule: a link
// at its name is followed only when it is the user's own or root's, and every level it leads
// through is judged; what is no regular file is looked at, never opened (a FIFO would block, a
// device could act); the file itself must pass OthersMayChange.
struct OwnFile {
  enum Outcome { Opened, Missing, Failed, Refused };
  Outcome outcome = Failed;
  int fd = -1;            // when Opened: read-only, owned by the object
  struct stat status {};  // when Opened: the file's
  QString level;          // otherwise: the path that failed (the file, or a level on its way)
  QString reason;         // and why, without the path (with the remedy, as FailureReason())
  QString remedy;         // when Refused: the remedy alone, as SaveFolder::Remedy()
  int error = 0;          // when Failed: the system's error number, where there is one
  OwnFile() = default;
  OwnFile(OwnFile&& other) noexcept;
  OwnFile& operator=(OwnFile&&) = delete;
  OwnFile(const OwnFile&) = delete;
  ~OwnFile();
};
OwnFile OpenOwnFile(const SaveFolder& folder, const QString& name);

class SavedFile {
 public:
  // How a symbolic link at the target's own name is taken: written through (the file it points
  // at is replaced, by the rule above), or replaced itself by the new file (for a store of the
  // program's own that must never write elsewhere). Links on the way to the name are followed
  // by the rule either way.
  enum class LastLink { WriteThrough, Replace };
  explicit SavedFile(const QString& path, LastLink lastLink = LastLink::WriteThrough);
  // The file `name` (one component) in an open SaveFolder, which must outlive this object. Its
  // commit leaves the folder's sync to SaveFolder::Sync().
  SavedFile(SaveFolder& folder, const QString& name, LastLink lastLink = LastLink::WriteThrough);
  ~SavedFile();  // a file neither committed nor cancelled is cancelled
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  // For the program's own files (its settings, the settings store, the HTML template), which
  // nobody else may change: a new file is made with mode 0600 and loses the access ACL a default
  // ACL of the folder gave it, before it takes a replaced file's mode (which would otherwise set
  // that ACL's mask). Other files keep what the folder's default ACL gives them. Set before Open.
  void SetPrivate(bool on) { private_ = on; }
  // An existing target of the user's own that is write-protected (its write bits off) may be
  // replaced all the same, as a copy that replaces existing files does: the new file takes the
  // name by rename, and the old one is never opened for writing. Set before Open.
  void SetReplaceWriteProtected(bool on) { replaceWriteProtected_ = on; }
  // Checks the target and makes the temporary file; false (with Error() saying why) when the
  // target must not or cannot be written.
  bool Open();
  bool Write(const char* data, qint64 length);  // false once any write failed
  bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
  // Overwrites bytes already written at `position` (the write position stays at the end).
  bool WriteAt(qint64 position, const char* data, qint64 length);
  // The bytes of an open file from its current offset on, at most `length` (-1: to its end),
  // copied inside the kernel where it can; `copied` gets what arrived (holes counted). The holes
  // of a sparse file stay holes in the copy. For copies made in chunks. `sourceStatus`: the
  // source's status where the caller has it already (it saves a look at the file).
  bool WriteFromFile(int sourceFd, qint64 length, qint64* copied = nullptr, const struct stat* sourceStatus = nullptr);
  // The permission bits the file gets instead of those of the file it replaces (for copies).
  bool SetMode(unsigned mode);
  // The owner and group the file gets (for a move), where the user may give them: root gives
  // both, a user only a group of his own. True when the file has both; call before SetMode, since
  // a change of owner clears the set-user and set-group bits.
  bool SetOwner(uid_t owner, gid_t group);
  // The modification time the file gets (for copies; set on the open file, kept by the rename).
  bool SetModificationTime(const struct timespec& time);
  // Access and modification time (futimens order; UTIME_OMIT keeps one), likewise.
  bool SetTimes(const struct timespec times[2]);
  qint64 Size() const { return size_; }
  // Syncs and puts the file in place; false when anything on the way failed, and then the
  // temporary file is gone and the old target untouched. With `replaceExisting` false a target
  // that exists by then is never replaced (the commit fails instead), also one that appeared
  // while the file was written.
  bool Commit(bool replaceExisting = true);
  void Cancel();  // drops the temporary file; the target stays as it was
  // Why the last step failed, as one short line for a message or stderr.
  const QString& Error() const { return error_; }
  // Whether the file is open and every step so far succeeded (it may go to a SaveBatch).
  bool Ready() const { return fd_ >= 0 && !failed_; }
  // The file that is (or was) written: the target with its links followed, as real bytes.
  const std::string& Target() const { return target_; }
  // After Open: the status of the file the save will replace; null when there is none.
  const struct stat* Existing() const { return exists_ ? &existing_ : nullptr; }
  // After a failed Open: the target is a file with content that may not be replaced (read-only,
  // another's, immutable), which its owner may free and the save then try again.
  bool RefusedExisting() const { return refusedExisting_; }

 private:
  friend class SaveBatch;
  bool Fail(const QString& what, int errorNumber);
  // The steps of Commit: the checks before it, the data put on the disk, the name given (with
  // the file's own folder synced; a SaveFolder's is left to its Sync).
  bool ReadyToCommit();
  bool NeedsDataSync() const;
  dev_t Device() const;  // the file system of the open file
  bool SyncData();
  bool PutInPlace(bool replaceExisting);
  bool OpenFolderOfPath(const std::string& native, struct stat* old, bool* exists);
  bool OpenInFolder(struct stat* old, bool* exists);
  bool TakeWalk(SaveWalk& walk, bool walked, const QString& why, struct stat* old, bool* exists);
  bool LinkInPlace(bool replaceExisting);
  QString path_, error_;
  SaveFolder* folder_ = nullptr;  // when opened in one (not owned)
  QString nameInFolder_;
  bool ownDir_ = true;            // dirFd_ is ours to close (else the SaveFolder's)
  LastLink lastLink_;
  std::string target_;  // resolved target
  std::string name_;    // its last component
  std::string temp_;    // name of a named temporary file (empty for an unnamed one)
  int dirFd_ = -1, fd_ = -1;
  bool dirSyncable_ = false;
  qint64 size_ = 0;
  bool failed_ = false;
  struct stat existing_ {};
  bool exists_ = false;
  bool refusedExisting_ = false;
  bool replaceWriteProtected_ = false;
  bool private_ = false;
  unsigned long long opened_ = 0;  // when Open made the file, in the order of all saves
};

class SaveBatch {
 public:
  struct Result {
    bool committed = false;
    QString error;  // why not, as SavedFile::Error()
  };
  SaveBatch();
  ~SaveBatch();  // files not committed yet are cancelled
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Takes a file after its Open and writes (one that failed is taken too, and reported failed);
  // its commit, by the rule `replaceExisting` of SavedFile::Commit, waits for Commit(). The
  // SaveFolder it was opened in must stay open until then.
  void Add(std::unique_ptr<SavedFile> file, bool replaceExisting = true);
  size_t Size() const { return files_.size(); }
  qint64 Bytes() const { return bytes_; }
  // Enough for one commit: the files held open or the bytes waiting for the disk.
  bool Full() const;
  // Commits the files added since the last Commit by the steps above; one result for each, in
  // the order they were added. The batch is empty afterwards.
  std::vector<Result> Commit();
  // The same commit on a thread of its own, so that the next files are written while the disk
  // takes these: Start hands over the files added so far and returns at once (a commit still
  // running is waited for, and its results are lost: Finish it first); files added meanwhile wait
  // for the next commit. Without a thread to be had it commits at once. Finish waits
  // for the commit started last and gives its results as Commit does; Finished tells, without
  // waiting, whether Finish would not wait. Until Finish has returned, the SaveFolders of the
  // files handed over must stay open and the files themselves are the commit's alone; the batch
  // holds at most twice its Full() count of descriptors meanwhile.
  void Start();
  bool Finished() const { return done_.load(std::memory_order_acquire); }
  std::vector<Result> Finish();

 private:
  struct Pending {
    std::unique_ptr<SavedFile> file;
    bool replaceExisting = true;
  };
  static std::vector<Result> CommitFiles(std::vector<Pending>& files);
  std::vector<Pending> files_;
  qint64 bytes_ = 0;
  size_t mostFiles_ = 0;
  // The commit Start began: its files, its thread, its results once done_.
  std::vector<Pending> committing_;
  std::thread committer_;
  std::vector<Result> results_;
  std::atomic<bool> done_{true};
};

// The commit of the one file a caller waits for (a batch run's target), told by the commit
// itself rather than by a later look at the path, which another user may have changed by then:
// while a watch lives, a SavedFile made with exactly `path` (as given to its constructor) calls
// `before` just ahead of giving its file the name, and `after` with whether it did, on the
// thread of the commit. One watch at a time.
class CommitWatch {
 public:
  CommitWatch(const QString& path, void (*before)(), void (*after)(bool placed));
  ~CommitWatch();
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;
  // Whether a file was put in place under the name.
  bool Placed() const { return placed_.load(); }

 private:
  friend class SavedFile;
  static CommitWatch* For(const QString& path);
  QString path_;
  void (*before_)();
  void (*after_)(bool);
  std::atomic<bool> placed_{false};
};

// The whole file in one call; `why`, when given, gets SavedFile::Error() on failure.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* why = nullptr,
                   SavedFile::LastLink lastLink = SavedFile::LastLink::WriteThrough);

// A finished file that another program made (in the work folder) saved as `path` by the same
// rules; the source stays where it is. False, with `why`, when it cannot be read or saved.
bool SaveFileCopy(const QString& path, const QString& source, QString* why = nullptr);
