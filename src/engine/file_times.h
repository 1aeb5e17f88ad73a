#pragma once
// The three times of a file or folder as the listing shows them.
#include <QString>

// Sets FileTimeCreated, FileTimeModified and FileTimeAccessed (all 0 first) from the file's
// times in local time (utc 0) or UTC; 1 when they could be read, else 0. Links are followed.
int ReadFileTimes(const QString& path, int utc);
// The same for the open file or folder `fd`.
int ReadFileTimesOf(int fd, int utc);
