#pragma once
// "com.sun.star.ServiceManager": LibreOffice through its UNO API, for the Writer and Calc
// outputs. The bridge itself is the office module (tabulon-uno.so, src/platform/uno/), loaded at
// the first creation so that the program runs without LibreOffice.
//
// Two kinds of office:
// - the user's own (from the window): reached on the pipe UsersOfficePipeName(); when nothing
//   answers there, soffice is started for the user with that acceptor, on the user's profile (a
//   running office takes the acceptor over). Its documents stay open; it is never ended by us.
//   A hashed name another user holds gives way to one with random digits (see there).
// - our own (batch runs): a headless office of this run (soffice.bin as our own child, in a
//   process group of its own, with the death signal), its profile in LargeWorkFolder() (in
//   WorkDir when that name is not UTF-8, which the office cannot take as a URL), a
//   temporary folder (TMPDIR) of the session there, removed when the session ends, a pipe name
//   of its own ("tabulon-<uid>-<pid>-<session>-<16 random hex digits>", whose socket the office
//   makes in /tmp; removed when the session ends or a signal ends the run). A call that takes
//   longer than two minutes ends it, so a hung office never hangs the run; EndOfficeSession ends
//   it, and it never outlives the program.
// Either pipe is connected to only while its socket in /tmp is one of this user's, and /tmp
// is sticky: a name another user holds is never connected to, and the creation fails, saying
// so; a name not there yet is waited for, never tried.
// Connecting waits while the office we started keeps using processor time: it ends when an
// office answers, when that office has ended, when its process group used no processor time for
// one minute, or after ten minutes in all (an office starts slowly on a busy machine). One
// connection serves every creation until the session ends (the office outputs make several
// service managers in one run).
#include <QString>
#include <memory>

class ComDispatchObject;

enum class OfficeKind { UsersOffice, OwnOffice };

// The office the next creations reach. Choosing the other kind ends the current session first.
void UseOffice(OfficeKind kind);
// Ends the session: our own office is told to end, and its process group is sent SIGTERM and
// SIGKILL when it has not ended after 10 s; the user's office is only let go.
void EndOfficeSession();
// Why the last creation of the service manager made none, as one line; empty after one that
// worked.
QString OfficeFailure();
// Whether that failure is a pipe that is not this user's to connect to (OfficeFailure names its
// socket and its owner).
bool OfficePipeRefused();
// The office module to load; empty: "tabulon-uno.so" beside the program, else in its
// ../libexec/tabulon/ folder. For tests.
void SetOfficeModulePath(const QString& path);
// The program our own office runs (empty: soffice.bin of the office found), and the start's
// idle and total limits in milliseconds (0: one and ten minutes). For tests.
void SetOwnOfficeProgram(const QString& program);
void SetOfficeStartLimits(int idleMs, int totalMs);

// The pipe of the user's office: "tabulon-<uid>-" and 8 hex digits of a hash of the canonical
// configuration folder (${XDG_CONFIG_HOME:-$HOME/.config}, as the office gets it). Each home's
// profile makes an office of its own, so each home has its own pipe: a start in another home never
// meets the first's. Anyone can work that name out: once another user held it when the user's
// office was to be reached, the name gets "-" and 16 random hex digits for the rest of the run
// (the office started on it stays the user's, as ever).
QString UsersOfficePipeName();
// Once after that change: the message that says so (whose socket held the name, the new name);
// empty otherwise.
QString TakeOfficePipeNotice();
// For tests: the user's office is reached on the hashed name again.
void ForgetUsersOfficePipe();
// Start-up: removes the pipe sockets in /tmp that our own offices left when a run was killed:
// sockets of this user named as our offices' pipes on which connecting is refused. The user's
// office's pipe is never one of them.
void RemoveStaleOfficePipes();

// The class factory of "com.sun.star.ServiceManager": the office's service manager, or null with
// OfficeFailure() saying why.
std::shared_ptr<ComDispatchObject> NewOfficeServiceManager();
