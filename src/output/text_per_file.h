#pragma once
// One small text file for every listed file: one line per listing column, its title, a TAB and
// the file's value, written below an output root in the relative folder the file has below the
// listed folder, named like the file with ".txt" in place of its extension.
#include <QString>

class Listing;
struct OutputOptions;

// Writes the text files of options.listing below the folder options.target. Refuses
// (ExportFailure says why; from the window with a message) a root that is the listed folder or
// lies inside it, so that no listed file can be replaced. A text file whose name another entry's
// text took in this run ("a" and "a.jpg" both give "a.txt") is named after the whole name of its
// file ("a.jpg.txt", then "a.jpg (2).txt" ...). True when at least one text file was written.
bool ExportTextPerFile(const OutputOptions& options, int noAsk);

// The text file of a listed path: its leading `startFolder` (exactly that prefix) replaced by
// `root`, its extension by "txt" (a name whose only dot is its first or last character, or whose
// last dot has a blank after it, keeps its whole name). Empty when the path is not below the
// start folder.
QString TextPerFileTarget(const QString& listedPath, const QString& startFolder, const QString& root);

// True when `root` is the listing's folder or lies inside it: the folder as the listing opened
// it (device and inode), found among the real parents of `root` (or of its deepest existing
// folder), whatever links the path goes through.
bool OutputRootInsideListing(const QString& root, const Listing& listing);
