// The report of an unhandled error: a fatal signal in a real run, an exception nobody caught, the
// report's lines and the exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <stdexcept>
#include <thread>

#include "base/state.h"
#include "base/text_table.h"
#include "program_run.h"
#include "shell/error_report.h"

using namespace programtest;

namespace {


// Runs `body` in a child process with the handler installed; its exit code and what it wrote to
// stderr (the reporter it starts writes there too).
int InChild(const std::function<void()>& body, QString* err, bool batch, const QString& workDir) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    WorkDir = workDir;
    InstallErrorHandler();
    SetErrorReporterProgram(QStringLiteral(TABULON_BINARY));
    PrepareErrorReportFile();
    SetErrorReportToStderr(batch);
    body();
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  QByteArray out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *err = QString::fromUtf8(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The report's lines in order, as the handler writes them.
void ExpectReport(const QString& text, const QString& message, long code, const QString& fileAndLine) {
  const QString expected = T(Text::TXT00320) + "\r\n\r\n" + T(Text::TXT00321) + "\r\n\r\n" + T(Text::TXT00322) + "\r\n";
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();
  EXPECT_TRUE(text.contains(T(Text::TXT00323) + "\r\n" + message + "\t" + QString::number(code) + "\r\n" + T(Text::Program_Name) +
                            "\t" + T(Text::Version_Name) + "\r\n"))
      << text.toStdString();
  EXPECT_TRUE(QRegularExpression("\r\n" + fileAndLine + "\r\n\r\n").match(text).hasMatch()) << text.toStdString();
}

}  // namespace

TEST(ErrorReport, ItsLastLineNamesTheFileWithoutFolderAndTheLine) {
  const QString report = ErrorReportText("Invalid memory access (SIGSEGV)", 11, "/build/src/shell/main_loop.cpp", 42);
  ExpectReport(report, "Invalid memory access (SIGSEGV)", 11, "main_loop.cpp\t42");
  EXPECT_TRUE(report.endsWith("\r\nmain_loop.cpp\t42\r\n\r\n"));
  EXPECT_TRUE(report.contains("support@"));
}

TEST(ErrorReport, AnExceptionNobodyCaughtIsShownByAFreshProcessAndEndsWithCode1) {
  TempFolder work;
  QString err;
  const int code = InChild(
      [] {
        MarkStep();
        // Thrown in a thread that recorded no step: the report names the last step recorded.
        std::thread([] { throw std::runtime_error("list gone"); }).join();
      },
      &err, false, work.path());
  EXPECT_EQ(code, 1);
  // The reporter ran without a screen: its question went to stderr, answered No.
  EXPECT_TRUE(err.contains(T(Text::TXT00325) + ": " + T(Text::TXT00320))) << err.toStdString();
  EXPECT_TRUE(err.contains(T(Text::TXT00324))) << err.toStdString();
  err.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
  ExpectReport(err, "An exception was not handled: list gone", 0, "error_report_test.cpp\t\\d+");
}

TEST(ErrorReport, ABatchRunWritesTheReportToStderr) {
  TempFolder work;
  QString err;
  EXPECT_EQ(InChild([] { MarkStep(); ::raise(SIGFPE); }, &err, true, work.path()), 1);
  EXPECT_FALSE(err.contains(T(Text::TXT00324))) << "no question in a batch run";
  ExpectReport(err, "Arithmetic error, such as a division by zero (SIGFPE)", SIGFPE, "error_report_test.cpp\t\\d+");
}

TEST(ErrorReport, ARunningProgramHitBySigsegvReportsAndEndsWithCode1) {
  Sandbox box;
  auto p = box.Start({});
  ASSERT_TRUE(box.WaitUntilUp(*p));
  ::kill(pid_t(p->processId()), SIGSEGV);
  QString err;
  EXPECT_EQ(Finish(*p, &err), 1);
  err.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
  // Up means taking hand-overs; the main loop may not have had its first pass yet.
  ExpectReport(err, "Invalid memory access (SIGSEGV)", SIGSEGV, "(main_loop|startup)\\.cpp\t\\d+");
  // Nothing was saved on the way out.
  EXPECT_FALSE(QFile::exists(box.settingsFile()));
}
