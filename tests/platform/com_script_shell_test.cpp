// "WScript.Shell": Run starts programs without a shell; SendKeys injects nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "base/formatting.h"
#include "platform/com/comate.h"
#include "platform/com/script_shell.h"
#include "test_support.h"

namespace {
// Wraps text in single quotes after escaping it, giving a string argument for a COMate command.
QString Quoted(const QString& text) { return QStringLiteral("'") + EscapeForComate(text) + u'\''; }

// Polls every 10 ms for up to 300 tries, about three seconds, because a Run that does not wait
// returns before the program has made its file.
bool AppearsSoon(const QString& path) {
  for (int i = 0; i < 300 && !QFile::exists(path); ++i) QThread::msleep(10);
  return QFile::exists(path);
}
}  // namespace

TEST(ScriptShell, CommandWords) {
  struct Case {
    const char* command;
    QStringList words;
  };
  // Double quotes group blanks into one word and are dropped. Text touching a quoted part merges
  // with it, so x"y z"w gives "xy zw", and empty quotes still make an empty word. Semicolons, $
  // and * stay literal, and blanks alone give no words.
  const Case cases[] = {
      {"notepad.exe", {"notepad.exe"}},
      {"\"/opt/my editor/edit\" a  b", {"/opt/my editor/edit", "a", "b"}},
      {"echo \"a;b\" $HOME *.txt", {"echo", "a;b", "$HOME", "*.txt"}},
      {"x\"y z\"w \"\"", {"xy zw", ""}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(QString::fromUtf8(c.command)), c.words) << c.command;
}

TEST(ScriptShell, RunStartsProgramsWithoutAShell) {
  TempFolder dir;
  COMateObject* shell = ComCreateObject(QStringLiteral("WScript.Shell"), 0, 1);
  ASSERT_NE(shell, nullptr);
  // Separators of a shell are plain characters of an argument here.
  const QString injected = dir.file(QStringLiteral("INJECTED"));
  // Run takes the command, a window style and whether to wait. Waiting makes sure each echo has
  // finished before the files are checked.
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run(") + Quoted(QStringLiteral("echo \"x; touch ") + injected + u'"') +
                              QStringLiteral(", 0, #True)")),
            S_OK);
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run(") + Quoted(QStringLiteral("echo x; touch ") + injected + u'2') +
                              QStringLiteral(", 0, #True)")),
            S_OK);
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run(") +
                              Quoted(QStringLiteral("echo $(touch ") + injected + QStringLiteral("3)")) +
                              QStringLiteral(", 0, #True)")),
            S_OK);
  EXPECT_FALSE(QFile::exists(injected));
  EXPECT_FALSE(QFile::exists(injected + u'2'));
  EXPECT_FALSE(QFile::exists(injected + u'3'));

  // Waiting answers the exit code; not waiting answers 0 at once.
  EXPECT_EQ(shell->ReadInteger(QStringLiteral("Run(") + Quoted(QStringLiteral("sh -c \"exit 3\"")) +
                               QStringLiteral(", 1, #True)")),
            3);
  // The apostrophe in the file name exercises the escaping done by Quoted.
  const QString made = dir.file(QStringLiteral("it's made"));
  EXPECT_EQ(shell->ReadInteger(QStringLiteral("Run(") + Quoted(QStringLiteral("touch \"") + made + u'"') +
                               QStringLiteral(",1,#False)")),
            0);
  EXPECT_TRUE(AppearsSoon(made));
  // With only the command given, Run still answers S_OK and the program starts.
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run(") +
                              Quoted(QStringLiteral("touch \"") + made + QStringLiteral("2\"")) + u')'),
            S_OK);
  EXPECT_TRUE(AppearsSoon(made + u'2'));

  // A program that cannot start fails with DISP_E_EXCEPTION whether or not Run waits. The last
  // error names the member and holds the path.
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run('/no/such/program', 1, #False)")), DISP_E_EXCEPTION);
  EXPECT_EQ(ComLastError().member, QStringLiteral("Run"));
  EXPECT_TRUE(ComLastError().exceptionText.contains(QStringLiteral("/no/such/program")));
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run('/no/such/program', 1, #True)")), DISP_E_EXCEPTION);
  EXPECT_EQ(shell->CallMethod(QStringLiteral("Run('  ')")), DISP_E_EXCEPTION);
  // SendKeys always fails the same way and names itself as the member.
  EXPECT_EQ(shell->CallMethod(QStringLiteral("SendKeys('^v')")), DISP_E_EXCEPTION);
  EXPECT_EQ(ComLastError().member, QStringLiteral("SendKeys"));
  shell->Release();
  EXPECT_EQ(ComLiveObjects(), 0);
}
