/*
 * Fatal signals and unhandled exceptions end the program here with one report. The report holds
 * the head texts, the message with its code, the program line and the last step mark's file and
 * line. InstallErrorHandler has to run once the text table can be read, because it formats the
 * fixed texts and installs the handlers. PrepareErrorReportFile has to run after WorkDir is known:
 * it opens an unnamed file and readies the spawn of this same program with the reporter flag. The
 * child, in RunErrorReporter, reads the report from its stdin and shows it in a requester. Where
 * no child shows it, the report goes to stderr.
 */
#include "shell/error_report.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/step_mark.h"
#include "platform/gui/app.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/requester.h"

extern char** environ;

namespace {

// ---- What the handler needs, made before any error can come ----

// Items 1 to 5 of the report and item 7, as UTF-8.
// Never destroyed: an error during the exit handlers (after static objects went) still reports.
std::string& reportHead = *new std::string;
std::string& programLine = *new std::string;
constexpr const char* SupportContact = "Tabulon Developers, Germany, support@tabulon.example";
constexpr const char* ReporterFlag = "--error-report";
// The report file's descriptor; -1 until PrepareErrorReportFile opens it, and then the report path
// is never taken.
int reportFile = -1;
bool toStderr = false;
// The running program's own executable by default, so the reporter is the same binary started with
// ReporterFlag.
std::string& reporterProgram = *new std::string("/proc/self/exe");
// Filled by PrepareErrorReportFile: program, flag and the null that ends posix_spawn's argument
// list.
char* reporterArgv[3] = {nullptr, nullptr, nullptr};
posix_spawn_file_actions_t reporterFiles;
posix_spawnattr_t reporterAttributes;
bool reporterReady = false;
// Set to 1 by the first report, so an error in any thread while reporting exits at once.
std::atomic<int> handling{0};
char alternateStack[64 * 1024];


// ---- Async-signal-safe pieces ----

void WriteAll(int fd, const char* data, size_t length) {
  // A partial write goes on from where it stopped and EINTR is retried; an error or a zero write
  // gives up, as a handler has nothing else to try.
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= size_t(n);
  }
}

// A fixed buffer that only appends; what does not fit is dropped.
struct ReportBuffer {
  char text[16384];
  size_t length = 0;
  void Add(const char* s, size_t n) {
    // Cuts to the room left: with 16380 bytes used, adding 10 copies only 4.
    if (n > sizeof text - length) n = sizeof text - length;
    std::memcpy(text + length, s, n);
    length += n;
  }
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void Add(long value) {
    char digits[24];
    size_t n = 0;
    // Negating through unsigned arithmetic also covers the most negative long. For example, -42
    // gives the digits "24", which are written back as "-42".
    unsigned long v = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
    // The do-while writes at least one digit, so 0 gives "0".
    do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0);
    if (value < 0) Add("-");
    while (n > 0) Add(&digits[--n], 1);
  }
};

const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Layout: head, then message TAB code, then the program line, then the file's base name (or "-")
// TAB line, then an empty line, all with CRLF.
void Compose(ReportBuffer& r, const char* message, long code, const char* file, unsigned line) {
  r.Add(reportHead.data(), reportHead.size());
  r.Add(message);
  r.Add("\t");
  r.Add(code);
  r.Add("\r\n");
  r.Add(programLine.data(), programLine.size());
  r.Add(file ? BaseName(file) : "-");
  r.Add("\t");
  r.Add(long(line));
  r.Add("\r\n\r\n");
}

[[noreturn]] void Report(const char* message, long code) {
  // A second error while reporting ends at once.
  if (handling.exchange(1) != 0) ::_exit(1);
  const char* file = nullptr;
  unsigned line = 0;
  CurrentStep(&file, &line);
  // Static, so the 16 KiB buffer does not sit on the 64 KiB alternate stack.
  static ReportBuffer report;
  report.length = 0;
  Compose(report, message, code, file, line);
  bool shown = false;
  if (!toStderr && reportFile >= 0 && reporterReady) {
    WriteAll(reportFile, report.text, report.length);
    pid_t pid = -1;
    // The write left the offset at the end; rewinding lets the child read the whole report from
    // its stdin, which is this file duplicated.
    if (::lseek(reportFile, 0, SEEK_SET) == 0 &&
        ::posix_spawn(&pid, reporterProgram.c_str(), &reporterFiles, &reporterAttributes, reporterArgv, environ) == 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A reporter that could not show it (no display after all) leaves it to stderr.
      shown = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  // Also reached in stderr mode, when the file is missing, or when the spawn or the child fails.
  if (!shown) WriteAll(STDERR_FILENO, report.text, report.length);
  ::_exit(1);
}

void OnSignal(int sig, siginfo_t*, void*) {
  const char* name = "Unexpected signal";
  switch (sig) {
    case SIGSEGV: name = "Invalid memory access (SIGSEGV)"; break;
    case SIGBUS: name = "Bus error: memory that cannot be read (SIGBUS)"; break;
    case SIGFPE: name = "Arithmetic error, such as a division by zero (SIGFPE)"; break;
    case SIGILL: name = "Illegal instruction (SIGILL)"; break;
    case SIGABRT: name = "The program was aborted (SIGABRT)"; break;
    default: break;
  }
  Report(name, sig);
}

void OnTerminate() {
  static char message[512];
  // Static: the 512 bytes stay off a stack that may be short.
  std::strcpy(message, "An exception was not handled");
  // Not a signal handler: the exception's own text can be asked for.
  try {
    if (const std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    // A batch run short of memory (a low limit of address space) is not a fault to report: it
    // ends as a run that could not work, with one line. An output is saved only as a whole, so
    // none is left half written.
    if (toStderr && handling.exchange(1) == 0) {
      static const char line[] =
          "tabulon: the run could not go on: there is not enough memory; a limit of address space (ulimit -v) may be too low\n";
      WriteAll(STDERR_FILENO, line, sizeof line - 1);
      ::_exit(2);
    }
  } catch (const std::exception& e) {
    // Each strncat is bounded by the room left, so the message stays within 511 characters and its
    // terminator.
    std::strncat(message, ": ", sizeof message - std::strlen(message) - 1);
    std::strncat(message, e.what(), sizeof message - std::strlen(message) - 1);
  } catch (...) {
  }
  // CR, LF and TAB separate the report's parts, so they are blanked out of the exception text.
  for (char* p = message; *p; ++p)
    if (*p == '\r' || *p == '\n' || *p == '\t') *p = ' ';
  Report(message, 0);
}

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

namespace {
void FormatReportTexts() {
  const std::string crlf = "\r\n";
  reportHead = Utf8(T(Text::TXT00320)) + crlf + crlf + Utf8(T(Text::TXT00321)) + crlf + crlf +
               Utf8(T(Text::TXT00322)) + crlf + SupportContact + crlf + crlf +
               Utf8(T(Text::TXT00323)) + crlf;
  programLine = Utf8(T(Text::Program_Name)) + "\t" + Utf8(T(Text::Version_Name)) + crlf;
}
}  // namespace

void InstallErrorHandler() {
  FormatReportTexts();

  // An overflowing stack leaves no room for the handler on it.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = OnSignal;
  sigemptyset(&sa.sa_mask);
  // SA_ONSTACK uses the stack registered above; SA_RESETHAND restores the default action once the
  // handler is entered.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}

void PrepareErrorReportFile() {
  if (reportFile < 0 && !WorkDir.isEmpty()) {
    const std::string folder = NativePath(NoSlash(WorkDir));
    // Unnamed: it never stays behind, whatever ends the program.
    reportFile = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Where O_TMPFILE is refused, a named file is made and unlinked at once, so only its
    // descriptor remains.
    if (reportFile < 0) {
      std::string name = folder + "/ErrorReport-XXXXXX";
      reportFile = ::mkostemp(name.data(), O_CLOEXEC);
      if (reportFile >= 0) ::unlink(name.c_str());
    }
  }
  // A second call neither reopens the file (the guard above) nor prepares the spawn twice.
  if (reportFile < 0 || reporterReady) return;
  reporterArgv[0] = const_cast<char*>(reporterProgram.c_str());
  reporterArgv[1] = const_cast<char*>(ReporterFlag);
  // Made now: making them allocates, which the handler must not.
  if (::posix_spawn_file_actions_init(&reporterFiles) != 0) return;
  ::posix_spawn_file_actions_adddup2(&reporterFiles, reportFile, STDIN_FILENO);
  ::posix_spawnattr_init(&reporterAttributes);
  // The handler runs with its signal blocked, and the child would inherit that mask; the child
  // therefore starts with an empty mask and with default actions for the fatal signals and
  // SIGPIPE.
  sigset_t none, fatal;
  sigemptyset(&none);
  sigemptyset(&fatal);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE}) sigaddset(&fatal, sig);
  ::posix_spawnattr_setsigmask(&reporterAttributes, &none);
  ::posix_spawnattr_setsigdefault(&reporterAttributes, &fatal);
  ::posix_spawnattr_setflags(&reporterAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  reporterReady = true;
}

void SetErrorReportToStderr(bool on) { toStderr = on; }

void SetErrorReporterProgram(const QString& path) {
  reporterProgram = NativePath(path);
  // argv[0] has to follow the string, because assigning may move its storage.
  reporterArgv[0] = const_cast<char*>(reporterProgram.c_str());
}

QString ErrorReportText(const char* message, long code, const char* file, int line) {
  // Lets a report be composed before InstallErrorHandler has run.
  if (reportHead.empty()) FormatReportTexts();
  static ReportBuffer report;
  report.length = 0;
  Compose(report, message, code, file, unsigned(line));
  return QString::fromUtf8(report.text, qsizetype(report.length));
}

// Only a call with exactly one argument, the flag, is a reporter call.
bool IsErrorReporterCall(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], ReporterFlag) == 0; }

int RunErrorReporter(int argc, char** argv) {
  std::string report;
  char buffer[4096];
  for (;;) {
    // Reads until end of input or until more than 65536 bytes have come; the last read may add up
    // to 4095 beyond that.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, size_t(n));
    if (report.size() > 65536) break;
  }
  // The text table has to be filled and unscrambled before T gives the requester's texts.
  FillTextTable();
  UnscrambleTextTable();
  GuiOpen(argc, argv, true);
  const QString text = QString::fromUtf8(report.data(), qsizetype(report.size()));
  if (!text.isEmpty()) {
    const int answer = MessageRequester(T(Text::TXT00325), text + T(Text::TXT00324),
                                        ReqYesNo | ReqIconWarning | ReqDefaultSecond);
    if (answer == AnswerYes) SetClipboardText(text);
  }
  GuiClose();
  return 0;
}
