#pragma once
// A private folder for one run of an outside tool (the PDF page images, the mail converter, the
// temporary files of our own office).
//
// Steps: the folder is made fresh under LargeWorkFolder() (mode 0700) and held by a lock for as
// long as it lives (common/run_folders.h) when the object is made: page images and office files
// are large, and the runtime folder lives in memory; the tool reads its input from a descriptor it
// inherits (ToolInputFile, common/file_read.h) and writes its output there; the object removes the
// folder with everything in it when it goes.
//
// Invariants: nothing a run finds in its folder was written by another run, so a tool that was
// ended, failed or wrote nothing leaves no output that a later file could be taken for; another
// run removes it only once no run holds it; removing never follows a link.
#include <QString>

class ToolRunFolder {
 public:
  // `kind` names the folder ("PdfRun", "MailRun", "OfficeTemp"); it gets the process id and a
  // unique ending ("PdfRun-4711-a8Zq3c").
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

// This run's own folder for work files of fixed names (the list database, the thumbnails and
// files of the office and XLSX outputs), so that two runs sharing the cache folder never write
// each other's: "Run-<pid>-XXXXXX" in LargeWorkFolder(), made on first use (again when the large
// work files moved), removed at the end of the run. Empty when it cannot be made. Safe to call
// from any thread.
QString RunWorkFolder();

// Start-up: removes the run folders that no run holds any more (a crashed run's, and older
// builds' "KIND-XXXXXX"), in LargeWorkFolder() and, from older versions, in WorkDir.
void RemoveStaleToolRunFolders();
