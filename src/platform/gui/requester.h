#pragma once
#include <QString>
#include <QStringList>

class QDialog;

// Message requesters: buttons, icon and default button in one flags value; the answer is the
// number of the button pressed.
enum RequesterFlags : int {
  ReqOk = 0x0,
  ReqOkCancel = 0x1,
  ReqYesNoCancel = 0x3,
  ReqYesNo = 0x4,
  ReqIconError = 0x10,
  ReqIconQuestion = 0x20,
  ReqIconWarning = 0x30,
  ReqIconInfo = 0x40,
  ReqDefaultSecond = 0x100,  // the second button is the default
};
enum RequesterAnswer : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// Shows the message and waits for the answer. On a run without a visible display, or while
// requesters are set not to block (a batch run), it prints to stderr (a message with only OK as
// the lines of FailureLinesOfText, a question as title and text) and answers
// with the default button; once the program was asked to end (TerminationRequested), it prints
// them and answers as Escape would (Cancel, No, or OK).
int MessageRequester(const QString& title, const QString& text, int flags = ReqOk);

void SetRequestersNonBlocking(bool on);
// Whether a dialog can be shown and answered: not on a run without a visible display, unless a
// test that types into the real dialogs asked for them (SetDialogsShownOffscreen).
bool DialogsShown();
void SetDialogsShownOffscreen(bool on);
// The answer the requester gives for a flags value without asking anybody.
int DefaultAnswer(int flags);

// For tests: answers given in turn to the next requesters instead of asking, and a record of
// every requester shown as "title\ntext".
void ScriptRequesterAnswer(int answer);
QStringList& RequesterLog();

// File and folder requesters. Patterns are "Description|*.ext|Description|*.ext" pairs; the
// answer is the chosen path, empty when cancelled. Without a visible display and without a
// scripted answer, or once the program was asked to end, they never wait and give the empty
// answer. The save and open requesters start in the folder of `defaultFile` with its plain name
// in the name field; where that folder does not exist (or the default has none), in its nearest
// existing parent, else in the documents or home folder. They are the toolkit's own dialogs,
// whatever the desktop: they show icons and types from names alone and never open a file of the
// folder shown. Their sidebar's home and a "~" typed in a name are the user's own home, also where
// the libraries were given a stand-in of the run (common/run_folders.h); a file to save in a
// stand-in is refused, with a message, and the dialog stays open.
QString SaveFileRequester(const QString& title, const QString& defaultFile, const QString& patterns, int pattern);
QString OpenFileRequester(const QString& title, const QString& defaultFile, const QString& patterns, int pattern);
// A folder, with trailing "/". A `target` (a folder to write into) is refused, with a message, where
// it lies in a folder the start gave programs in place of the user's, as a file to save is.
QString PathRequester(const QString& title, const QString& initialPath, bool target = false);
// The pattern chosen in the last file requester.
int SelectedFilePattern();
// A file could not be saved at `path`: the next file requesters do not open in its folder (they
// open in the documents or home folder instead) until a file there is chosen again.
void NoteFailedSave(const QString& path);
// For tests: the next file or folder requester answers `path` (and `pattern`) without asking.
void ScriptFileAnswer(const QString& path, int pattern = 0);

// Shows one of the toolkit's dialogs (the print dialog, a page set-up) and waits for its answer,
// within the available area of its owner's screen: where the screen has less room than the dialog
// needs (a large interface scale on a small screen), what lies above its buttons scrolls and the
// buttons stay in view; a dialog that grows while it is open (the print dialog's options) is
// kept within the area.
int ExecFittedDialog(QDialog& dialog);
