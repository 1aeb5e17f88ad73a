#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Which office programs the window's output buttons may drive (start-up). Writer counts as
// installed when the desktop opens OpenDocument texts with a desktop entry whose Exec runs
// soffice, libreoffice or lowriter and soffice is on PATH; Calc likewise for spreadsheets with
// localc. Word and Excel have no automation server here and stay off (only the tweak sets them).
// A check that did not finish (xdg-mime held to its limit on a very busy machine, or failing)
// leaves the program unknown (WriterUnknown, CalcUnknown): its button is offered, and pressing
// it asks again (AskOfficeAgain).
void DetectOfficePrograms();
// The same in parts, so that the window does not wait for a slow xdg-mime: Begin asks on threads
// of their own (at once, where none can be had); End waits for the answers at most `waitMs`
// (always when negative) and sets the globals, a question still under way leaving its program
// unknown until its button is pressed (AskOfficeAgain then waits for it); Finish ends the
// questions still under way (at the end).
void BeginOfficeDetection();
void EndOfficeDetection(int waitMs);
void FinishOfficeDetection();

enum class OfficeProgram { Writer, Calc };
enum class OfficeAnswer { Missing, Installed, Unknown };
// Asks once more whether `program` is there (the start's question, when it is still under way or
// answered since, is taken instead) and sets its globals; `why` gets the reason when the answer
// is Unknown (as ProcessResult::Reason says it).
OfficeAnswer AskOfficeAgain(OfficeProgram program, QString* why = nullptr);

// The processor time xdg-mime may spend on one question (its ceiling: ProcessorBudgetCeilingMs).
constexpr int OfficeCheckCpuMs = 5000;

// The desktop entry that opens `mimeType` by default ("libreoffice-writer.desktop"), as
// xdg-mime answers; empty when there is none, nothing when xdg-mime gave no answer (`why` gets
// the reason). It is held to processor time, so a busy machine gets its answer; `cancel`, asked
// while it runs, ends it.
std::optional<QString> DefaultDesktopEntry(const QString& mimeType, QString* why = nullptr,
                                           const std::function<bool()>& cancel = {});
// True when the desktop entry `id` is found in the applications folders of XDG_DATA_HOME and
// XDG_DATA_DIRS and its Exec runs one of `programs` (compared by file name).
bool DesktopEntryRuns(const QString& id, const QStringList& programs);
