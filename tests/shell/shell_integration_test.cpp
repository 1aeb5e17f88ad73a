// The folder menu entry, the desktop launcher, network locations and the registry calls beneath,
// on a throwaway data folder, key store and desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "platform/desktop_entry.h"
#include "platform/gui/requester.h"
#include "platform/keystore.h"
#include "platform/process.h"
#include "shell/office_detection.h"
#include "shell/registry.h"
#include "shell/shell_integration.h"
#include "test_support.h"
#include "ui/list_chooser.h"
#include "ui/text_input.h"

namespace {


// desktop-file-validate's verdict; empty when the file is valid.
QString Validate(const QString& path) {
  // When desktop-file-validate is not on the PATH the verdict is empty, so the file counts as
  // valid and the check is skipped rather than failed.
  if (FindTool(QStringLiteral("desktop-file-validate")).isEmpty()) return QString();
  QString err;
  QProcess p;
  p.start(QStringLiteral("desktop-file-validate"), {path});
  p.waitForFinished(30000);
  // Both streams are joined because the tool may report on either; a zero exit code whose output
  // still contains "error" is a failure, and the whole output is returned as the verdict.
  const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  return p.exitCode() == 0 && !said.contains(QStringLiteral("error")) ? QString() : said;
}

// Each test gets a throwaway data folder through XDG_DATA_HOME, its own key store file and desktop
// folder; SetUp points the program's DesktopDir and ProgramDir there and clears the requester log,
// so LastMessage sees only this test's messages.
struct ShellIntegrationTest : ::testing::Test {
  TempFolder home;
  QByteArray oldData;
  void SetUp() override {
    // Kept so TearDown can put it back; it is empty both when the variable was unset and when it
    // was empty.
    oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.file("data").toUtf8());
    SetKeyStoreFile(home.file("registry"));
    DesktopDir = home.file("Desktop/");
    QDir().mkpath(DesktopDir);
    ProgramDir = QCoreApplication::applicationDirPath() + u'/';
    RequesterLog().clear();
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", oldData);
    // An empty saved value is restored as unset, so a run that began without XDG_DATA_HOME ends
    // without it.
    if (oldData.isEmpty()) qunsetenv("XDG_DATA_HOME");
    SetKeyStoreFile(QString());
  }
  // Everything after the first line of the last logged request, compared against the message
  // texts; empty when nothing was logged.
  QString LastMessage() const { return RequesterLog().isEmpty() ? QString() : RequesterLog().last().section(u'\n', 1); }
  // Key store paths of the current and the older form of the entry, backslash-separated as
  // registry keys are.
  const QString folderKey = QStringLiteral("Folder\\shell\\Tabulon");
  const QString olderKey = QStringLiteral("Directory\\shell\\Tabulon");
};

}  // namespace

TEST_F(ShellIntegrationTest, TheFolderEntryIsWrittenValidAndRemovedAgain) {
  SwitchFolderEntryOn();
  EXPECT_EQ(LastMessage(), T(Text::TXT00101));
  const QString file = FolderEntryFile();
  EXPECT_EQ(file, home.file("data/applications/tabulon-folder.desktop"));
  const QString text = QString::fromUtf8(ReadFile(file));
  EXPECT_TRUE(text.contains("MimeType=inode/directory;\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Exec=" + QCoreApplication::applicationFilePath() + " %f\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Name=" + T(Text::TXT00100) + "\n"));
  EXPECT_TRUE(text.contains("Icon=" + home.file("data/icons/hicolor/scalable/apps/tabulon.svg") + "\n"));
  EXPECT_TRUE(QFileInfo(ProgramIconFile()).size() > 100);
  EXPECT_EQ(Validate(file), QString());
  QString caption, command;
  EXPECT_TRUE(KeyStoreReadString(RootKey::ClassesRoot, folderKey, QString(), &caption));
  EXPECT_EQ(caption, T(Text::TXT00100));
  EXPECT_TRUE(KeyStoreReadString(RootKey::ClassesRoot, folderKey + "\\command", QString(), &command));
  EXPECT_EQ(command, QCoreApplication::applicationFilePath() + " %f");

  // Twice: still one entry, the same message.
  SwitchFolderEntryOn();
  EXPECT_EQ(LastMessage(), T(Text::TXT00101));
  // The second switch-on rewrites the same file instead of adding another one.
  EXPECT_EQ(QDir(home.file("data/applications")).entryList(QDir::Files).size(), 1);

  SwitchFolderEntryOff();
  EXPECT_EQ(LastMessage(), T(Text::TXT00103));
  EXPECT_FALSE(QFile::exists(file));
  // Switching off removes both halves: the desktop file and the key with its command subkey.
  EXPECT_FALSE(KeyStoreKeyExists(RootKey::ClassesRoot, folderKey));
  // Off when there is nothing: said so.
  SwitchFolderEntryOff();
  // With nothing left to remove, the switch-off reports TXT00102 rather than the TXT00103 of a
  // removal.
  EXPECT_EQ(LastMessage(), T(Text::TXT00102));
}

TEST_F(ShellIntegrationTest, AnOlderEntryGoesFirstAndAloneWhenSwitchedOff) {
  SwitchFolderEntryOn();
  // An older entry, file and key, is planted beside the current one.
  WriteFile(OlderFolderEntryFile(), "[Desktop Entry]\nType=Application\nName=old\nExec=old %f\n");
  KeyStoreWriteString(RootKey::ClassesRoot, olderKey + "\\command", QString(), "old");
  // This first switch-off removes only the older form and reports a removal.
  SwitchFolderEntryOff();
  EXPECT_EQ(LastMessage(), T(Text::TXT00103));
  EXPECT_FALSE(QFile::exists(OlderFolderEntryFile()));
  EXPECT_FALSE(KeyStoreKeyExists(RootKey::ClassesRoot, olderKey));
  EXPECT_TRUE(QFile::exists(FolderEntryFile())) << "the current entry stays for the next switch-off";
  // Only the second switch-off reaches the current entry.
  SwitchFolderEntryOff();
  EXPECT_EQ(LastMessage(), T(Text::TXT00103));
  EXPECT_FALSE(QFile::exists(FolderEntryFile()));

  // Switching on removes an older form on the way.
  WriteFile(OlderFolderEntryFile(), "x");
  SwitchFolderEntryOn();
  EXPECT_FALSE(QFile::exists(OlderFolderEntryFile()));
}

// A new account has no ~/.local yet: the folders that lead to the data folder are made private.
TEST_F(ShellIntegrationTest, OnANewAccountTheFoldersThatLeadToTheEntryAreMadePrivate) {
  const QByteArray oldHome = qgetenv("HOME");
  // With XDG_DATA_HOME unset, the data folder falls back to HOME/.local/share, here below a fresh
  // account folder that has no .local yet.
  qputenv("HOME", home.file("account").toUtf8());
  qunsetenv("XDG_DATA_HOME");
  QDir().mkpath(home.file("account"));
  SwitchFolderEntryOn();
  // HOME is restored before the checks, so a failing expectation cannot leave it pointing at the
  // test folder.
  qputenv("HOME", oldHome);
  EXPECT_EQ(LastMessage(), T(Text::TXT00101));
  EXPECT_TRUE(QFile::exists(home.file("account/.local/share/applications/tabulon-folder.desktop")));
  // The icon's hicolor folder is checked as well, since the icon goes below the same data folder
  // as the entry.
  for (const char* folder : {"account/.local", "account/.local/share", "account/.local/share/icons/hicolor"}) {
    struct stat st{};
    ASSERT_EQ(::stat(qPrintable(home.file(folder)), &st), 0) << folder;
    // Only the permission bits are compared; 0700 means nobody but the owner can enter or list
    // these folders.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(ShellIntegrationTest, AFolderThatCannotBeWrittenIsReported) {
  // A file where the applications folder should be: nothing can be made below it, not even as root.
  QDir().mkpath(home.file("data"));
  // With a plain file at the applications path, no folder can be made below it, so the switch-on
  // has to report a failure.
  WriteFile(home.file("data/applications"), "not a folder");
  SwitchFolderEntryOn();
  EXPECT_EQ(LastMessage(), T(Text::TXT00102));
}

TEST_F(ShellIntegrationTest, TheDesktopLauncherIsExecutableValidAndAFailureIsSaid) {
  CreateDesktopShortcut();
  EXPECT_EQ(LastMessage(), T(Text::TXT00104));
  const QString file = DesktopShortcutFile();
  EXPECT_EQ(file, DesktopDir + "Tabulon.desktop");
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(file).c_str(), &st), 0);
  // The launcher must be executable for the desktop to run it, and must be readable by others but
  // not writable by them.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const QString text = QString::fromUtf8(ReadFile(file));
  EXPECT_TRUE(text.contains("Name=Tabulon\n"));
  // Path holds the program's folder without a trailing slash.
  EXPECT_TRUE(text.contains("Path=" + NoSlash(ProgramDir) + "\n")) << text.toStdString();
  EXPECT_EQ(Validate(file), QString());

  // A file where the desktop folder should be: no folder can be made, and that is said.
  WriteFile(home.file("no desktop"), "a file");
  // A file named like the desktop folder makes creating that folder fail; the message begins with
  // TXT00493 followed by details.
  DesktopDir = home.file("no desktop/");
  CreateDesktopShortcut();
  EXPECT_TRUE(LastMessage().startsWith(T(Text::TXT00493)));
}

// A new account has no desktop folder: it is made where the user's folder settings put it,
// open to read as the desktop's own tool makes it, the folders that lead to it private.
TEST_F(ShellIntegrationTest, OnANewAccountTheDesktopFolderIsMadeFirst) {
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  const QString account = home.file("account");
  QDir().mkpath(account + "/.config");
  qputenv("HOME", account.toUtf8());
  // With XDG_CONFIG_HOME unset, QStandardPaths reads user-dirs.dirs from HOME/.config and expands
  // $HOME in it, which gives the desktop path checked below.
  qunsetenv("XDG_CONFIG_HOME");
  WriteFile(account + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/my files/Schreibtisch\"\n");
  DesktopDir = WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  CreateDesktopShortcut();
  qputenv("HOME", oldHome);
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldConfig);
  EXPECT_EQ(DesktopDir, account + "/my files/Schreibtisch/");
  EXPECT_EQ(LastMessage(), T(Text::TXT00104));
  EXPECT_TRUE(QFile::exists(account + "/my files/Schreibtisch/Tabulon.desktop"));
  // A umask can only be read by setting one, so the old mask is put straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // The folder on the way must be private, while the desktop folder gets 0755 minus the umask: a
  // umask of 022 gives 0755, one of 077 gives 0700.
  const std::pair<const char*, mode_t> modes[] = {{"/my files", 0700}, {"/my files/Schreibtisch", 0755 & ~mask}};
  for (const auto& [folder, mode] : modes) {
    struct stat st {};
    ASSERT_EQ(::stat(NativePath(account + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, mode) << folder;
  }
}

TEST(DesktopEntries, ExecArgumentsAreQuotedAsTheFormatAsks) {
  // A space makes the whole argument quoted; inside the quotes, quote, dollar, backtick and
  // backslash get a backslash; a percent sign is doubled, while a bare %f stays a field code.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tabulon", "/usr/bin/tabulon"},
      {"/opt/my apps/tabulon", "\"/opt/my apps/tabulon\""},
      {"/opt/a\"b$c`d\\e/t", "\"/opt/a\\\"b\\$c\\`d\\\\e/t\""},
      {"/opt/100%/t", "/opt/100%%/t"},
      {"%f", "%f"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  // A newline cannot be written in an Exec argument, so the result is empty.
  EXPECT_EQ(DesktopExecArgument(QStringLiteral("/opt/a\nb")), QString());
  // A name that is not UTF-8 cannot go into the file: no file rather than a wrong one.
  DesktopEntry entry;
  entry.name = QStringLiteral("x");
  // The 0xFF byte makes the path invalid UTF-8, so the whole entry text comes out empty.
  entry.program = PathFromNative(std::string("/opt/t\xFF/tabulon"));
  EXPECT_TRUE(DesktopEntryText(entry).isEmpty());
  // A string value doubles its backslashes, so the quoted backslash needs four.
  entry.program = QStringLiteral("/opt/a b\\c/t");
  // The backslash is escaped twice: once by the Exec quoting (one becomes two) and once more by
  // string-value escaping (two become four).
  EXPECT_TRUE(DesktopEntryText(entry).contains("Exec=\"/opt/a b\\\\\\\\c/t\"\n")) << DesktopEntryText(entry).toStdString();
}

TEST(Registry, KeysAndValuesBehaveAsTheRegistryDoes) {
  TempFolder dir;
  SetKeyStoreFile(dir.file("registry"));
  const RootKey root = RootKey::ClassesRoot;
  // The first write returns 1 because the key had to be made; the second returns 2 because the key
  // was already there.
  EXPECT_EQ(RegistryWriteValue(root, "Folder\\shell\\T", QString(), "caption", RegSz, 0), 1);
  EXPECT_EQ(RegistryWriteValue(root, "Folder\\shell\\T", QString(), "caption", RegSz, 0), 2);
  // Leading and trailing backslashes are ignored, so this names the command subkey below the same
  // key.
  EXPECT_EQ(RegistryWriteValue(root, "\\Folder\\shell\\T\\command\\", QString(), "cmd", RegSz, 0), 1);
  // A key with a key below it stays; from below it goes.
  RegistryResult result;
  // A key that still has a subkey is not deleted: the result is 0, with an error code and its
  // text.
  EXPECT_EQ(RegistryDeleteKey(root, "Folder\\shell\\T", 0, &result), 0);
  EXPECT_NE(result.error, 0);
  EXPECT_FALSE(result.errorText.isEmpty());
  EXPECT_EQ(RegistryDeleteKey(root, "\\Folder\\shell\\T\\command\\", 0), 1);
  EXPECT_EQ(RegistryDeleteKey(root, "Folder\\shell\\T", 0), 1);
  // Deleting a key that no longer exists fails too, and the text is the one RegistryErrorText
  // gives for the code.
  EXPECT_EQ(RegistryDeleteKey(root, "Folder\\shell\\T", 0, &result), 0);
  EXPECT_EQ(result.errorText, RegistryErrorText(result.error));

  EXPECT_EQ(RegistryWriteValue(root, "K", "multi", "one\ntwo", RegMultiSz, 0), 1);
  int type = 0;
  QByteArray data;
  ASSERT_TRUE(KeyStoreGetValue(root, "K", "multi", &type, &data));
  EXPECT_EQ(type, RegMultiSz);
  // REG_MULTI_SZ as UTF-16LE: "one" (6 bytes) plus a 2-byte terminator, "two" likewise, then a
  // final 2-byte empty string, 18 bytes in all.
  EXPECT_EQ(data, QByteArray("o\0n\0e\0\0\0t\0w\0o\0\0\0\0\0", 18));
  // The value is read as hex after the dollar sign, 0x10 = 16; the result is 2 because key K
  // already exists.
  EXPECT_EQ(RegistryWriteValue(root, "K", "d", "$10", RegDword, 0), 2);
  quint32 dword = 0;
  EXPECT_TRUE(KeyStoreReadDword(root, "K", "d", &dword));
  EXPECT_EQ(dword, 16u);
  // Binary data only through the record.
  EXPECT_EQ(RegistryWriteValue(root, "K", "b", QString(), RegBinary, 0), 0);
  RegistryResult binary;
  EXPECT_EQ(RegistryWriteValue(root, "K", "b", QString(), RegBinary, 0, &binary), 0);
  // Without a data pointer in the record the write fails with -2 and this exact text.
  EXPECT_EQ(binary.error, -2);
  EXPECT_EQ(binary.errorText, "Error: No Pointer to BINARY defined!");
  const QByteArray bytes("\x01\x02\x03", 3);
  binary.binary = &bytes;
  // Only size bytes are taken from the pointed-to data, so 2 of the 3 bytes are stored.
  binary.size = 2;
  EXPECT_EQ(RegistryWriteValue(root, "K", "b", QString(), RegBinary, 0, &binary), 2);
  ASSERT_TRUE(KeyStoreGetValue(root, "K", "b", &type, &data));
  EXPECT_EQ(data, QByteArray("\x01\x02", 2));
  // The key store file is reset, since this test does not use the fixture's TearDown.
  SetKeyStoreFile(QString());
}

namespace {
// A gio that records its arguments and answers "-l" with a listing.
struct FakeGio {
  TempFolder bin;
  QByteArray oldPath;
  // The script appends each argument on its own line to "args", prints the listing when the second
  // argument is -l (as in "mount -l"), and when exitCode is nonzero prints an error on stderr and
  // exits with 3.
  explicit FakeGio(int exitCode = 0) {
    oldPath = qgetenv("PATH");
    WriteFile(bin.file("gio"), QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" >> ") + bin.file("args").toUtf8() +
                                   "\nif [ \"$2\" = -l ]; then cat " + bin.file("listing").toUtf8() + "; fi\n" +
                                   (exitCode ? "echo 'gio: mount failed: No route' >&2\nexit 3\n" : "exit 0\n"));
    ::chmod(qPrintable(bin.file("gio")), 0755);
    WriteFile(bin.file("listing"),
              "Drive(0): Disk\n  Volume(0): Data\n    Mount(0): Data -> file:///media/data\n"
              "Mount(0): share on server -> smb://server/share/\n"
              "Mount(1): user on host -> sftp://user@host/\n");
    // The fake folder comes first on PATH, and the system folders stay on it so that sh and cat
    // are still found.
    qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    ForgetFoundTools();
  }
  // PATH is restored, and ForgetFoundTools is called again after the change, as after every PATH
  // change in these tests.
  ~FakeGio() {
    qputenv("PATH", oldPath);
    ForgetFoundTools();
  }
  // One argument per line over all calls so far, so the calls of several operations follow each
  // other in one list.
  QStringList Calls() { return QString::fromUtf8(ReadFile(bin.file("args"))).split(u'\n', Qt::SkipEmptyParts); }
};
}  // namespace

TEST_F(ShellIntegrationTest, NetworkLocationsAreMountedAndUnmountedThroughGio) {
  {
    FakeGio gio;
    // The surrounding spaces are trimmed but the leading dash stays, which is why gio is given
    // "--" first.
    ScriptRequestTextAnswer(QStringLiteral("  -smb://server/share "));
    ConnectNetworkDrive();
    // "--" keeps an address from being read as an option.
    EXPECT_EQ(gio.Calls(), (QStringList{"mount", "--", "-smb://server/share"}));
    EXPECT_TRUE(RequesterLog().isEmpty());
    ScriptListChoiceAnswer(1);
    DisconnectNetworkDrive();
    // The first three lines are the mount call; after them come the listing, then the unmount of
    // the chosen address.
    EXPECT_EQ(gio.Calls().mid(3), (QStringList{"mount", "-l", "mount", "-u", "--", "sftp://user@host/"}));
    // Cancelled: nothing is unmounted.
    ScriptListChoiceAnswer(-1);
    DisconnectNetworkDrive();
    // 3 + 6 lines so far, plus the 2 of a new "mount -l": a cancelled choice still lists the
    // mounts but unmounts nothing.
    EXPECT_EQ(gio.Calls().size(), 11);
  }
  {
    FakeGio failing(3);
    ScriptRequestTextAnswer(QStringLiteral("smb://server/share"));
    ConnectNetworkDrive();
    EXPECT_TRUE(LastMessage().startsWith(T(Text::TXT00496)));
    // The failing gio's stderr is passed on in the message after the TXT00496 text.
    EXPECT_TRUE(LastMessage().contains("No route")) << LastMessage().toStdString();
  }
  // No gio at all.
  const QByteArray oldPath = qgetenv("PATH");
  // The sandbox home holds no gio, so the tool lookup fails and "gio: not found" is reported.
  qputenv("PATH", home.path().toUtf8());
  ForgetFoundTools();
  ScriptRequestTextAnswer(QStringLiteral("smb://server/share"));
  ConnectNetworkDrive();
  qputenv("PATH", oldPath);
  ForgetFoundTools();
  EXPECT_TRUE(LastMessage().contains("gio: not found")) << LastMessage().toStdString();
}

TEST(NetworkLocations, OnlyMountsThatAreNotLocalAreOffered) {
  const std::vector<NetworkLocation> found = ParseGioMountList(
      "Drive(0): X\n    Mount(0): Data -> file:///media/data\nMount(0): share on srv -> smb://srv/share/\n"
      "Mount(1): odd name -> with arrow -> ftp://h/\nMount(2): share on srv -> smb://srv/share/\nnoise\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "share on srv");
  EXPECT_EQ(found[0].address, "smb://srv/share/");
  EXPECT_EQ(found[1].address, "ftp://h/");
}

// The desktop's small tools run under the address-space limit of every child: gio (network
// locations, the launcher's trust mark) and xdg-mime (the office and editor found by type).
TEST_F(ShellIntegrationTest, GioAndXdgMimeRunUnderTheToolsAddressSpaceLimit) {
  TempFolder bin;
  for (const char* tool : {"gio", "xdg-mime"}) {
    // Each fake tool writes its `ulimit -v` value, in kilobytes, to a ".limit" file beside itself
    // and prints a desktop file name.
    WriteFile(bin.file(tool), "#!/bin/sh\nulimit -v > \"$0.limit\"\necho some.desktop\n");
    ::chmod(NativePath(bin.file(tool)).c_str(), 0755);
  }
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
  ForgetFoundTools();
  // Creating a link runs gio; its result is 1.
  EXPECT_EQ(CreateShellLink("/usr/bin/true", DesktopDir + "link.desktop", QString(), QString(), QString(), 0, QString(), 0),
            1);
  // The default entry for a type is xdg-mime's printed answer.
  EXPECT_EQ(DefaultDesktopEntry("text/plain").value_or(QString()), "some.desktop");
  qputenv("PATH", oldPath);
  ForgetFoundTools();
  for (const char* tool : {"gio", "xdg-mime"})
    EXPECT_EQ(ReadFile(bin.file(tool) + ".limit").trimmed().toStdString(), std::to_string(ToolAddressSpace / 1024)) << tool;
}

// A data folder others may change gets nothing of the entry (no desktop file, no icon, no keys),
// and switching it off there touches nothing: both say the folder is refused, and why.
TEST_F(ShellIntegrationTest, ADataFolderOthersMayChangeIsRefused) {
  const QString data = home.file("data");
  QDir().mkpath(data + "/applications");
  ::chmod(NativePath(data).c_str(), 0777);
  // The refusal joins TXT00102, a blank line, the folder, the reason and both remedies.
  const QString refused = T(Text::TXT00102) + "\r\n\r\n" + data + ": other users can write in it; check what is in it, then remove their write: chmod go-w " +
                          data + ", or name a folder of your own with XDG_DATA_HOME";
  SwitchFolderEntryOn();
  EXPECT_EQ(LastMessage(), refused);
  EXPECT_FALSE(KeyStoreKeyExists(RootKey::ClassesRoot, folderKey));
  // Only the applications folder made above is there, so the refusal comes before anything is
  // written.
  EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"applications"});
  EXPECT_TRUE(QDir(data + "/applications").isEmpty());
  EXPECT_EQ(ProgramIconFile(), QString());
  // A planted entry file shows that the refused switch-off also leaves the folder untouched.
  WriteFile(FolderEntryFile(), "[Desktop Entry]\n");
  SwitchFolderEntryOff();
  EXPECT_EQ(LastMessage(), refused);
  EXPECT_TRUE(QFile::exists(FolderEntryFile()));
}
