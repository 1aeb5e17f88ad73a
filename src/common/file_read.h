#pragma once
#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <string>

// The bound of every settings file of ours (the preference files, the key store) as it is read:
// they are small, and the bound only keeps a wrong file from filling the memory.
constexpr size_t SettingsFileLimit = 64u << 20;

// Reads the start of a regular file, at most `limit` bytes and never more than the size seen.
// FIFOs, sockets and devices are refused (they could block or never end). With `noFollow` a
// symbolic link is refused too. False when the file cannot be opened or is not regular; `st`,
// when given, receives the file's status.
bool ReadRegularFile(const QString& path, size_t limit, std::string* out, struct stat* st = nullptr,
                     bool noFollow = false);

// The twin for readers that seek (page counts by directory, libraries that read on their own):
// a descriptor of the regular file `path`, opened read-only without blocking (FIFOs, sockets and
// devices refused, as above), or -1. `st`, when given, receives the file's status. The caller
// closes it.
int OpenRegularFile(const QString& path, struct stat* st = nullptr);

// Bytes of the Windows-1252 ("ANSI") code page as text; the five unassigned bytes map to the
// control characters of the same number.
QString DecodeWindows1252(const char* bytes, size_t length);
