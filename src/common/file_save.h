#pragma once
// One road for every file the program writes whole (outputs, settings, documents made by other
// programs and put in place by us): the bytes go to a temporary file in the target's folder,
// every write is checked, the data is flushed to the disk, and only then is the file renamed
// over the target. So a full disk, a crash or a stop never leaves a half-written target: the
// old file stays as it was. A target that is a symbolic link of the user's is written through
// (the file it points at is replaced); an existing target keeps its permissions.
#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <string>

class SavedFile {
 public:
  explicit SavedFile(const QString& path);
  ~SavedFile();  // a file neither committed nor cancelled is cancelled
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  // Makes the temporary file; false (with Error() saying why) when the target cannot be written.
  bool Open();
  bool Write(const char* data, qint64 length);  // false once any write failed
  bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
  // Overwrites bytes already written at `position` (the write position stays at the end).
  bool WriteAt(qint64 position, const char* data, qint64 length);
  // The bytes of an open file from its current offset on, at most `length` (-1: to its end),
  // copied inside the kernel where it can; `copied` gets what arrived. For copies made in chunks.
  bool WriteFromFile(int sourceFd, qint64 length, qint64* copied = nullptr);
  // The permission bits the file gets instead of those of the file it replaces (for copies).
  bool SetMode(unsigned mode);
  // The modification time the file gets (for copies; set on the open file, kept by the rename).
  bool SetModificationTime(const struct timespec& time);
  qint64 Size() const { return size_; }
  // Flushes, syncs and puts the file in place; false when anything on the way failed, and then
  // the temporary file is gone and the old target untouched. With `replaceExisting` false a
  // target that exists by then is never replaced (the commit fails instead), also when it
  // appeared while the file was written.
  bool Commit(bool replaceExisting = true);
  void Cancel();  // drops the temporary file; the target stays as it was
  // Why the last step failed, as one short line for a message or stderr.
  const QString& Error() const { return error_; }
  // After Open: the status of the file the save will replace; null when there is none.
  const struct stat* Existing() const { return exists_ ? &existing_ : nullptr; }

 private:
  bool Fail(const QString& why, int errorNumber);
  QString path_, error_;
  std::string target_, temp_;
  int fd_ = -1;
  qint64 size_ = 0;
  struct stat existing_ {};
  bool exists_ = false;
  bool failed_ = false;
};

// The whole file in one call; `why`, when given, gets SavedFile::Error() on failure.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);
