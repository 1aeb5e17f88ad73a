#pragma once
#include <QString>
#include <functional>

// Messages from a second start of the program to the running one, over a local socket in the
// private work folder (socket file mode 0600). A record is a 32-bit little-endian length, then a
// kind byte and two fields, each a 32-bit byte count and UTF-16LE text: the folder and the list
// configuration of a hand-over (either may be empty), or two empty fields for "bring the window
// to the front". A hand-over is answered with one byte: 3 when the running program takes it (then
// 1 once it has handled it), 2 at once while the running program refuses hand-overs, or 4 and one
// field (the dialog that waits for its user: a message box's first line, another dialog's title;
// empty when none does) when the running program has not taken it within HandOverTakeLimitMs
// because it is busy with something else.
// A second start therefore hears within a few seconds whether the running program took its
// folder, whatever that program is doing.

constexpr int HandOverMaxRecord = 64 * 1024;
// How long a hand-over waits for the running program's main loop before it is refused as busy.
constexpr int HandOverTakeLimitMs = 2000;
// How long a second start waits for the first answer; beyond it the running program counts as not
// answering (a loop that handles no events at all).
constexpr int HandOverAnswerLimitMs = 10000;

// The running program's side. Listens at `socketPath` (a stale socket file of a dead instance is
// replaced: only call this while holding the instance lock). Front requests call `bringToFront`
// at once; hand-overs wait until the program takes them (at most HandOverTakeLimitMs) and raise
// an EventKindWakeUp.
bool StartHandOverServer(const QString& socketPath, std::function<void()> bringToFront);
void StopHandOverServer();
// The oldest complete hand-over not taken yet; its sender hears that it was taken.
bool TakeHandOver(QString* folder, QString* config);
// Answers the hand-over taken last and closes its connection.
void AnswerHandOver();
// While on, hand-overs are refused at once instead of waiting to be taken, also those already
// waiting: for a window that stays open until its user closes it, so a second start need not
// wait for that.
void RefuseHandOvers(bool refuse);
bool HandOverWaiting();

// The second start's side.
enum HandOverSendResult : int {
  HandOverNoInstance = 0,  // nothing listens at the socket
  HandOverAnswered = 1,    // delivered and handled
  HandOverBroken = 2,      // delivered, but the connection ended without an answer
  HandOverRefused = 3,     // delivered and refused: the running program is busy for now
  HandOverBusy = 4,        // not taken: the running program is busy (a dialog waits, a task runs)
  HandOverNoAnswer = 5,    // delivered, but no answer came within HandOverAnswerLimitMs
};
// Sends a hand-over and waits until the running program has handled or refused it. With
// HandOverBusy, `dialog` gets the dialog that waits for its user (empty when the program is busy
// with something else).
int SendHandOver(const QString& socketPath, const QString& folder, const QString& config, QString* dialog = nullptr);
// Asks the running program to bring its window to the front; false when nothing listens.
bool SendBringToFront(const QString& socketPath);
