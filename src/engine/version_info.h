#pragma once
// Version resources of Windows programs and libraries (".exe", ".dll"), read by a PE reader of
// our own: PE32 and PE32+ images, the first RT_VERSION resource (first name, first language),
// its VS_VERSIONINFO tree, the language and code page of its first translation and the strings
// of the matching string table.
//
// Invariants for any input: every offset and length is checked against the file and against the
// block that holds it before it is read; directory entries, sections, tree depth and block counts
// are bounded; nothing outside the file's bytes is ever read.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string_view>

struct FileEntry;

// The field names of a version resource by bit of a field mask: 1 "FileVersion",
// 2 "FileDescription", 4 "LegalCopyright", 8 "InternalName", 16 "OriginalFilename",
// 32 "ProductName", 64 "ProductVersion", 128 "CompanyName", 256 "LegalTrademarks",
// 512 "SpecialBuild", 1024 "PrivateBuild", 2048 "Comments", 4096 "Language" (the name of the
// resource's language, not a string of it); any other value gives an empty name.
QString VersionFieldKey(int bit);

// 1 when bit number `bit` (1 = the lowest) of `value` is set, else 0.
int IsBitSet(qint64 value, int bit);

// The asked fields of the file's version resource in bit order, joined by a line feed; with
// `withLabels` each as its name, ":", TAB and the text. A field the resource lacks is left out.
// Empty when the file is empty, missing, not a regular file or has no version resource.
QString ReadVersionInfo(const QString& path, int fieldMask, int withLabels);
// The same over the bytes of a whole file.
QString VersionInfoOfImage(std::string_view file, int fieldMask, int withLabels);

// The reader of the document block for programs and libraries: product name, versions, company
// and description from the version resource, the shell's details where it lacks them, the
// entry's own dates, and the content values (title and version).
void ReadExecutableDocument(const QString& folder, const QString& name, const FileEntry& entry);
// The image-metadata tool's tags ReadExecutableDocument may ask through the desktop's details.
QStringList ExecutableToolTags();
