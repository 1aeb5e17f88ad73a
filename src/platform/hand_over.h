#pragma once
#include <QString>
#include <functional>

// Messages from a second start of the program to the running one, over a local socket in the
// private work folder (socket file mode 0600). A record is a 32-bit little-endian length, then a
// kind byte and two fields, each a 32-bit byte count and UTF-16LE text: the folder and the list
// configuration of a hand-over (either may be empty), or two empty fields for "bring the window
// to the front". A hand-over is answered with one byte: 1 once the running program has handled
// it, 2 at once while the running program refuses hand-overs.

constexpr int HandOverMaxRecord = 64 * 1024;

// The running program's side. Listens at `socketPath` (a stale socket file of a dead instance is
// replaced: only call this while holding the instance lock). Front requests call `bringToFront`
// at once; hand-overs wait until the program takes them and raise an EventKindWakeUp.
bool StartHandOverServer(const QString& socketPath, std::function<void()> bringToFront);
void StopHandOverServer();
// The oldest complete hand-over not taken yet.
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
};
// Sends a hand-over and waits until the running program has handled or refused it.
int SendHandOver(const QString& socketPath, const QString& folder, const QString& config);
// Asks the running program to bring its window to the front; false when nothing listens.
bool SendBringToFront(const QString& socketPath);
