#pragma once
// One road for every file the program writes whole (outputs, settings, documents made by other
// programs and put in place by us): the bytes go to a temporary file in the target's folder,
// every write is checked, the data is flushed to the disk, and only then is the file renamed
// over the target. So a full disk, a crash or a stop never leaves a half-written target: the
// old file stays as it was. A target that is a symbolic link of the user's is written through
// (the file it points at is replaced); an existing target keeps its permissions.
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
  qint64 Size() const { return size_; }
  // Flushes, syncs and puts the file in place; false when anything on the way failed, and then
  // the temporary file is gone and the old target untouched.
  bool Commit();
  void Cancel();  // drops the temporary file; the target stays as it was
  // Why the last step failed, as one short line for a message or stderr.
  const QString& Error() const { return error_; }

 private:
  bool Fail(const QString& why, int errorNumber);
  QString path_, error_;
  std::string target_, temp_;
  int fd_ = -1;
  qint64 size_ = 0;
  bool failed_ = false;
};

// The whole file in one call; `why`, when given, gets SavedFile::Error() on failure.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// A finished file that another program made (in the work folder) saved as `path` by the same
// rules; the source stays where it is. False, with `why`, when it cannot be read or saved.
bool SaveFileCopy(const QString& path, const QString& source, QString* why = nullptr);
