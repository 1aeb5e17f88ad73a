// Runs of the program inside user namespaces (unshare, bubblewrap): where the folders of host root,
// shown as the overflow uid, count as root's, and which entries of the XDG folder lists the
// programs a run starts are given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "common/paths.h"
#include "program_run.h"

using namespace programtest;

namespace {

constexpr unsigned User = 54321;  // an ordinary user of its own, not nobody (whom a namespace of nobody would map)

QString OwnLines(const QString& err) { return err.split(u'\n', Qt::SkipEmptyParts).join(u'\n'); }

}  // namespace

// Host root's folders show as the overflow uid wherever a namespace does not map host root; there
// a folder on the way that the overflow uid owns counts as root's, and the run starts. Where host
// root is mapped (as 1000, root's unshare --map-user=1000), the overflow uid is some other user,
// and a folder of that user never passes as root's. The map "UID 0 1" is both root's
// --map-user and a user's namespace nested in one where the user is root (bubblewrap mounting
// /dev): what the kernel's own folder shows host root as tells them, also where the sandbox's "/"
// is a tmpfs of the user's. A namespace whose root is its parent's root, without root's group
// (bwrap --uid 0 --dev /dev), is refused, naming what helps. A run that starts where "/" and /tmp
// show as the overflow uid's shows that they counted as root's. In every namespace, another user's
// folder (shown as the overflow uid) in XDG_DATA_DIRS is left out for the programs a run starts, as
// it would be refused as EXIFTOOL_HOME; the system's own entries stay.
TEST(UserNamespace, OnlyHostRootsFoldersCountAsRootsAndOtherUsersListEntriesAreLeftOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an ordinary user and to map host root elsewhere";
  const QString user = QString::number(User);
  const QStringList asUser = {"--reuid=" + user, "--regid=" + user, "--clear-groups"};
  QString err;
  if (RunProgram("setpriv", asUser + QStringList{"unshare", "-U", "-r", "true"}, {}, &err) != 0)
    GTEST_SKIP() << "no user namespace for an ordinary user here: " << err.toStdString();
  const bool bwrap = !QStandardPaths::findExecutable("bwrap").isEmpty();
  const QString build = QStringLiteral(TABULON_BUILD_DIR);
  const QString source = QStringLiteral(TABULON_SOURCE_DIR);
  enum Outcome { Starts, ForeignFolderRefused, RootsGroupNamed };
  const struct Case {
    const char* name;
    QStringList command;  // "%1": the sandbox's folder
    bool asUser;
    Outcome outcome;
  } cases[] = {
      {"root's unshare --map-user=1000", {"unshare", "-U", "--map-user=1000", "--map-group=1000"}, false, ForeignFolderRefused},
      {"unshare -U -r", {"unshare", "-U", "-r"}, true, Starts},
      {"unshare -U --map-current-user", {"unshare", "-U", "--map-current-user"}, true, Starts},
      {"the user made itself again inside a namespace where it is root",
       {"unshare", "-U", "-r", "unshare", "-U", "--map-user=" + user, "--map-group=" + user},
       true,
       Starts},
      {"bwrap --dev /dev, nested", {"bwrap", "--unshare-user", "--bind", "/", "/", "--dev", "/dev", "--proc", "/proc"}, true, Starts},
      {"bwrap --dev /dev, nested, with a root of its own",
       {"bwrap", "--unshare-user", "--tmpfs", "/", "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc", "--symlink",
        "usr/bin", "/bin", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--ro-bind", build, build,
        // A checker's build reads its suppressions from the sources.
        "--ro-bind", source + "/tests", source + "/tests", "--bind", "%1", "%1", "--dev", "/dev", "--proc", "/proc"},
       true,
       Starts},
      {"bwrap --uid 0 --dev /dev without --gid 0",
       {"bwrap", "--unshare-user", "--uid", "0", "--bind", "/", "/", "--dev", "/dev", "--proc", "/proc"},
       true,
       RootsGroupNamed},
      {"unshare: root inside as its parent's root, the group not root's",
       {"unshare", "-U", "-r", "unshare", "-U", "--map-user=0", "--map-group=" + user},
       true,
       RootsGroupNamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command.first() == "bwrap" && !bwrap) continue;  // the same maps are made by unshare above
    Sandbox box;
    const QString root = NoSlash(box.root.path());
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.file("home"));
    // The desktop's editor stand-in writes what it was started with.
    const QString dump = box.file("editor-environment");
    const QString editor = box.file("editor.sh");
    WriteScript(editor, ("env > '" + dump + ".new' && mv '" + dump + ".new' '" + dump + "'\n").toUtf8());
    QDir().mkpath(box.config() + "tabulon");
    WriteFile(box.config() + "tabulon/TabulonSystem.prefs", "\xEF\xBB\xBF\r\nEditorDateiName = " + editor.toUtf8() + "\r\n");
    // The editor's output needs a display that answers.
    const QString runtime = box.folder("runtime");
    ::chmod(NativePath(runtime).c_str(), 0700);
    ListeningSocket display(runtime + "wayland-5");
    ASSERT_TRUE(display.ok());
    // A folder of nobody's in a folder only its owner may change, with a settings folder of the
    // user's below it, and nobody's folder of desktop entries.
    QDir().mkpath(box.file("nobodys/share"));
    QDir().mkpath(box.file("nobodys/config/tabulon"));
    WriteFile(box.file("nobodys/config/tabulon/Tabulon.prefs"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    ::chmod(qPrintable(root), 0755);
    if (c.asUser) {
      ASSERT_EQ(QProcess::execute("chown", {"-R", user + ":" + user, root}), 0);
    }
    for (const char* nobodys : {"nobodys", "nobodys/share"}) {
      ASSERT_EQ(::chown(qPrintable(box.file(nobodys)), NobodyId, NobodyId), 0);
      ::chmod(qPrintable(box.file(nobodys)), 0755);
    }
    QStringList command = (c.asUser ? QStringList{"setpriv"} + asUser : QStringList{}) + c.command;
    command.replaceInStrings("%1", root);
    auto run = [&](const QString& output, const QStringList& extra) {
      return RunProgram(command.first(), command.mid(1) + QStringList{TABULON_BINARY, box.file("data"), output},
                        box.Environment(QStringList{"HOME=" + box.file("home"), "DISPLAY=", "WAYLAND_DISPLAY=wayland-5",
                                                    "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_DIRS="} +
                                        extra),
                        &err);
    };

    const int code = run("output,notepad", {"XDG_DATA_DIRS=" + box.file("nobodys/share") +
                                            ":/usr/share:/var/lib/flatpak/exports/share"});
    if (c.outcome == RootsGroupNamed) {
      // The refused HOME cannot be replaced either (nothing of root's can be made there): the
      // start ends before anything reads it, with the one remedy that helps.
      EXPECT_EQ(code, 2) << err.toStdString();
      const QString line = OwnLines(err);
      EXPECT_TRUE(line.startsWith("tabulon: no output was made: /: it is refused as HOME, and no private folder of this "
                                  "run can take its place (")) << line.toStdString();
      EXPECT_TRUE(line.endsWith("): it belongs to a user outside this user namespace (shown as nobody); start the "
                                "sandbox with root's group too (bwrap --uid 0 --gid 0), or name a folder of your own "
                                "with HOME")) << line.toStdString();
      EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
      EXPECT_FALSE(QFile::exists(dump));
      continue;
    }
    // 3: no clipboard tool to take the copy.
    EXPECT_TRUE(code == 0 || code == 3) << err.toStdString();
    EXPECT_EQ(EnvironmentDump(dump)["XDG_DATA_DIRS"], "/usr/share:/var/lib/flatpak/exports/share");

    if (c.outcome != ForeignFolderRefused) continue;
    // Where host root is mapped, nobody's folder on the way to the settings is nobody's.
    const QString list = box.file("list.csv");
    EXPECT_EQ(run("output,csv," + list, {"XDG_CONFIG_HOME=" + box.file("nobodys/config")}), 2);
    EXPECT_EQ(OwnLines(err), "tabulon: no output was made: " + box.file("nobodys") +
                                 ": the settings are not read: it belongs to a user outside this user namespace "
                                 "(shown as nobody); name a folder of your own with XDG_CONFIG_HOME");
    EXPECT_FALSE(QFile::exists(list));
  }
}
