#pragma once
#include <QString>
#include <string>

// Path rules, one place for all of them. Folder texts end with "/"; paths are exact
// (case-sensitive); the extension is what follows the last dot of the name part.

bool IsLocalPath(const QString& path);       // absolute, with no NUL, CR or LF
bool IsFullPath(const QString& path);        // absolute, with no NUL (CR and LF are name characters)
bool IsRootFolder(const QString& path);      // "/" alone
int SeparatorCount(const QString& path);     // number of "/" in the text
QString WithSlash(const QString& folder);    // appends "/" when missing ("" stays "")
QString NoSlash(const QString& folder);      // removes trailing "/", the root stays "/"
QString ParentFolder(const QString& path);   // folder part with trailing "/"; "/" for the root
QString FileNamePart(const QString& path);   // last component, without trailing "/"
QString ExtensionPart(const QString& path);  // after the last dot of the name part, no dot
bool IsExistingFolder(const QString& path);  // follows symlinks
QString VolumeRootOf(const QString& path);   // mount point holding the path, with trailing "/"

// File names are bytes on Linux. Bytes that are not valid UTF-8 travel inside the program as
// U+DC80 + byte, so that a name read from disk reaches the same file again.
QString PathFromNative(const char* bytes, size_t length);
QString PathFromNative(const std::string& bytes);
// The same text appended to `out`.
void AppendPathFromNative(const char* bytes, size_t length, QString& out);
// The same units written at `out`, which has room for `length` of them (a byte never makes more
// than one unit); returns the end of what was written.
char16_t* UnitsFromNative(const char* bytes, size_t length, char16_t* out);
std::string NativePath(const QString& path);
// The same text for display: every U+DC80..U+DCFF becomes U+FFFD.
QString DisplayPath(const QString& path);
// The same text for display on one line: as DisplayPath, and every control character (line
// breaks included) written as an escape (\n, \r, \t, \x1b), so a name is shown whole and never
// breaks a line, a list's row or its cells apart.
QString OneLinePath(const QString& path);
