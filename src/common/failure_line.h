#pragma once
#include <QString>
#include <QStringList>

// What a run without a window says on stderr: one line per failure, in one form,
//   tabulon: what failed: path: reason
// (parts that are empty are left out), so that scripts, cron mails and logs can read it. A control
// character inside a part is written as an escape (\n, \t, \x1b), so one failure stays one line.

// The program's short name that leads every line, handed in from the text table once it is
// readable; "tabulon" until then and for an empty one.
void SetFailureProgramWord(const QString& word);

QString FailureLine(const QString& what, const QString& path = QString(), const QString& reason = QString());
// The lines of a text made for a message box, whose parts stand on lines of their own (CR LF; a
// lone line feed inside a part is a character of a name):
// the lines of the first paragraph are joined into one failure (what, path, reason); a further
// paragraph of one line adds a part to it, a paragraph of several lines gives one failure per line
// (the first paragraph, then that line). Lines said twice are said once.
QStringList FailureLinesOfText(const QString& text);
// Writes the lines to stderr, each with one write.
void PrintFailure(const QString& what, const QString& path = QString(), const QString& reason = QString());
void PrintFailureLines(const QStringList& lines);
// The system's text for an error number.
QString ErrorText(int errorNumber);

// Standard input, output and error that the program was started with closed are opened on
// /dev/null before anything else opens a file, so that no file of ours takes one of their numbers
// (a list put out to standard output would land in it, a failure line in the list database).
// Called first thing in main.
void GuardStandardStreams();
// Whether standard output was closed when the program started.
bool StandardOutputWasClosed();
