#pragma once
// A private folder for one run of a document tool (the PDF page images, the mail converter).
//
// Steps: the folder is made fresh under WorkDir (mkdtemp, mode 0700) when the object is made;
// the tool reads its input from a descriptor it inherits (ToolInputFile, common/file_read.h) and
// writes its output there; the object removes the folder with everything in it when it goes.
//
// Invariants: nothing a run finds in its folder was written by another run, so a tool that was
// ended, failed or wrote nothing leaves no output that a later file could be taken for; removing
// unlinks each entry and never follows a link (the tools make no subfolders).
#include <QString>

class ToolRunFolder {
 public:
  // `kind` names the folder ("PdfRun", "MailRun"); it gets a unique ending.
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

// Start-up: removes the run folders a crashed run left in WorkDir.
void RemoveStaleToolRunFolders();
