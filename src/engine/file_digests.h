#pragma once
// Checksums of a regular file's whole content, every chosen kind in one read.
#include <sys/stat.h>

#include <QString>
#include <QtGlobal>
#include <functional>

// Lower-case hexadecimal digests of a regular file's whole content in one read. `wanted` is a
// mask of DigestCrc32..DigestSha512. False (all texts empty) when the file is not a regular
// file or cannot be read to its end.
enum DigestKind : unsigned { DigestCrc32 = 1, DigestMd5 = 2, DigestSha1 = 4, DigestSha256 = 8, DigestSha512 = 16 };
// `stop`, asked before each MiB, ends the read early when it answers true (false, no read error).
// `seen`, when given, gets the status of the file read (st_ino 0 when none was opened).
bool ComputeFileDigests(const QString& path, unsigned wanted, QString out[5], const std::function<bool()>& stop = {},
                        int* readError = nullptr, struct stat* seen = nullptr);
// The same for a regular file open for reading at its start, `size` bytes long when it was
// looked at (a file that shrinks meanwhile is unreadable); the descriptor stays open.
bool DigestsOfOpenFile(int fd, qint64 size, unsigned wanted, QString out[5], const std::function<bool()>& stop = {},
                       int* readError = nullptr);
// Files of this size and more get no "max" checksum.
constexpr qint64 DigestMaxSize = 104'857'600;
