// `cmake --install` of the desktop's part: the entry and the icon under the prefix, valid for the
// desktop's own validator, naming the program where that install puts it, and listed for
// uninstalling.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "platform/process.h"
#include "test_support.h"

namespace {

// desktop-file-validate's complaints; empty for a valid file.
QString Complaints(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("desktop-file-validate"), {path});
  p.waitForFinished(30000);
  const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? said : QStringLiteral("failed: ") + said;
}

TEST(Install, TheDesktopEntryNamesTheInstalledProgram) {
  if (FindTool(QStringLiteral("desktop-file-validate")).isEmpty()) GTEST_SKIP() << "no desktop-file-validate";
  TempFolder scratch;
  struct Case {
    QString prefix;
    QString exec;
  };
  const Case cases[] = {
      {scratch.file("usr"), scratch.file("usr/bin/tabulon")},
      {scratch.file("my apps"), u'"' + scratch.file("my apps/bin/tabulon") + u'"'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix.toStdString());
    QString err;
    ASSERT_EQ(RunProgram(QStringLiteral(TABULON_CMAKE),
                         {"--install", TABULON_BUILD_DIR, "--prefix", c.prefix, "--component", "desktop"}, {}, &err),
              0)
        << err.toStdString();
    const QString entry = c.prefix + "/share/applications/tabulon.desktop";
    const QString icon = c.prefix + "/share/icons/hicolor/scalable/apps/tabulon.svg";
    EXPECT_EQ(Complaints(entry), "");
    const QString text = QString::fromUtf8(ReadFile(entry));
    EXPECT_TRUE(text.contains("\nExec=" + c.exec + " %f\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nMimeType=inode/directory;\n"));
    EXPECT_TRUE(text.contains("\nIcon=tabulon\n"));
    EXPECT_EQ(ReadFile(icon), ReadFile(QStringLiteral(TABULON_SOURCE_DIR "/data/tabulon.svg")));
    // Folders find the entry through the desktop's cache of types.
    if (!FindTool(QStringLiteral("update-desktop-database")).isEmpty()) {
      EXPECT_TRUE(ReadFile(c.prefix + "/share/applications/mimeinfo.cache").contains("inode/directory=tabulon.desktop;"));
    }
    // Uninstalling through the manifest removes both.
    const QStringList listed = QString::fromUtf8(ReadFile(QStringLiteral(TABULON_BUILD_DIR "/install_manifest_desktop.txt")))
                                   .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(listed, QStringList({entry, icon}));
  }
}

}  // namespace
