#pragma once
// A private folder for one run of an outside tool (the PDF page images, the mail converter, the
// temporary files of our own office).
//
// Steps: the folder is made fresh under LargeWorkFolder() (mkdtemp, mode 0700) when the object is
// made: page images and office files are large, and the runtime folder lives in memory; the tool
// reads its input from a descriptor it inherits (ToolInputFile, common/file_read.h) and writes its
// output there; the object removes the folder with everything in it when it goes.
//
// Invariants: nothing a run finds in its folder was written by another run, so a tool that was
// ended, failed or wrote nothing leaves no output that a later file could be taken for; removing
// never follows a link.
#include <QString>

class ToolRunFolder {
 public:
  // `kind` names the folder ("PdfRun", "MailRun", "OfficeTemp"); it gets the process id and a
  // unique ending ("PdfRun-4711-a8Zq3c"), so that a run sharing the cache folder (one started
  // under another runtime folder) can tell which folders are still in use.
  explicit ToolRunFolder(const QString& kind);
  ~ToolRunFolder();
  ToolRunFolder(const ToolRunFolder&) = delete;
  ToolRunFolder& operator=(const ToolRunFolder&) = delete;

  bool Valid() const { return !path_.isEmpty(); }
  // The folder, "/" at its end; empty when it could not be made.
  const QString& Path() const { return path_; }

 private:
  QString path_;
};

// This run's own folder for work files of fixed names (the thumbnails and files of the office
// and XLSX outputs), so that two runs sharing the cache folder never write each other's; made
// on first use, removed at the end of the run. Empty when it cannot be made.
const QString& RunWorkFolder();

// Start-up: removes the run folders a crashed run left behind (in LargeWorkFolder() and, from
// older versions, in WorkDir); those of a process that may still run stay.
void RemoveStaleToolRunFolders();
