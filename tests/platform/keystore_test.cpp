/*
 * Tests a file-backed store of keys and values under fixed roots, which takes its file from
 * SetKeyStoreFile. StoreIn points the store at a file in a temporary folder for one scope and
 * resets it to an empty path when that scope ends. The tests cover case-insensitive keys and value
 * names, separate roots, deleting keys only once they have no subkeys, damaged, missing and
 * oversized files, and writing without following a symbolic link.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "common/file_read.h"
#include "platform/keystore.h"
#include "test_support.h"

namespace {
// Resetting in the destructor keeps the next test from going on with a file in a folder that is
// already removed.
struct StoreIn {
  explicit StoreIn(const QString& file) { SetKeyStoreFile(file); }
  ~StoreIn() { SetKeyStoreFile(QString()); }
};
}  // namespace

TEST(KeyStore, KeysAndValuesIgnoreCase) {
  TempFolder dir;
  StoreIn store(dir.file("registry"));
  EXPECT_FALSE(KeyStoreKeyExists(RootKey::ClassesRoot, "Folder\\shell\\Tabulon"));
  // The first creation returns 1. The same key, written in other case and without the outer
  // backslashes, returns 2, so it is found as the existing key rather than made again.
  EXPECT_EQ(KeyStoreCreateKey(RootKey::ClassesRoot, "\\Folder\\shell\\Tabulon\\"), 1);
  EXPECT_EQ(KeyStoreCreateKey(RootKey::ClassesRoot, "folder\\SHELL\\tabulon"), 2);
  EXPECT_TRUE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "GuiScaleFactor", "1.25"));
  QString v;
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "SOFTWARE\\tabulon", "guiscalefactor", &v));
  EXPECT_EQ(v, "1.25");
  // The same name in another root is another value.
  EXPECT_FALSE(KeyStoreReadString(RootKey::LocalMachine, "Software\\Tabulon", "GuiScaleFactor", &v));

  // Texts keep blanks, line ends and characters the file format uses itself.
  const QString odd = QStringLiteral(" =[@%\r\n\tä€😀 ");
  // The value name itself holds '=' and '[', and the round trip must give it back unchanged.
  EXPECT_TRUE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "=odd[name", odd));
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "=odd[name", &v));
  EXPECT_EQ(v, odd);
  // An empty value name is a name of its own that can be written and read.
  EXPECT_TRUE(KeyStoreWriteString(RootKey::ClassesRoot, "Folder\\shell\\Tabulon", "", "Open in Tabulon"));
  EXPECT_TRUE(KeyStoreReadString(RootKey::ClassesRoot, "Folder\\shell\\Tabulon", "", &v));
  EXPECT_EQ(v, "Open in Tabulon");

  // The four bytes are stored with type RegDword and read back as the number 2; reading the string
  // value GuiScaleFactor as a dword fails.
  QByteArray dword("\x02\x00\x00\x00", 4);
  EXPECT_TRUE(KeyStoreSetValue(RootKey::CurrentUser, "Software\\Tabulon", "DoNotAllowMoving", RegDword, dword));
  quint32 n = 0;
  EXPECT_TRUE(KeyStoreReadDword(RootKey::CurrentUser, "Software\\Tabulon", "donotallowmoving", &n));
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(KeyStoreReadDword(RootKey::CurrentUser, "Software\\Tabulon", "GuiScaleFactor", &n));
}

TEST(KeyStore, AKeyWithSubkeysIsNotDeleted) {
  TempFolder dir;
  StoreIn store(dir.file("registry"));
  KeyStoreCreateKey(RootKey::ClassesRoot, "Directory\\shell\\Tabulon\\command");
  // The key still has the subkey "command", so it cannot be deleted. Once the subkey is gone, the
  // same key given with outer backslashes is deleted, and a second delete fails because nothing is
  // left.
  EXPECT_FALSE(KeyStoreDeleteKey(RootKey::ClassesRoot, "Directory\\shell\\Tabulon"));
  EXPECT_TRUE(KeyStoreDeleteKey(RootKey::ClassesRoot, "Directory\\shell\\Tabulon\\command"));
  EXPECT_TRUE(KeyStoreDeleteKey(RootKey::ClassesRoot, "\\Directory\\shell\\Tabulon\\"));
  EXPECT_FALSE(KeyStoreKeyExists(RootKey::ClassesRoot, "Directory\\shell\\Tabulon"));
  EXPECT_FALSE(KeyStoreDeleteKey(RootKey::ClassesRoot, "Directory\\shell\\Tabulon"));
}

TEST(KeyStore, DamagedOrMissingFilesReadAsEmpty) {
  TempFolder dir;
  StoreIn store(dir.file("registry"));
  QString v;
  EXPECT_FALSE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "GuiScaleFactor", &v));
  // Lines outside a section, lines without '=', values that cannot be parsed and bytes that are
  // not text are all skipped, while the valid value inside the section is still read.
  WriteFile(dir.file("registry"),
            "garbage line\nx=1:zz\n[HKEY_CURRENT_USER\\Software\\Tabulon]\nbroken\nGuiScaleFactor=sz:abc\n"
            "DoNotAllowCopying=4:0100\n\xff\xfe\n");
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "GuiScaleFactor", &v));
  EXPECT_EQ(v, "abc");
  quint32 n = 7;
  EXPECT_FALSE(KeyStoreReadDword(RootKey::CurrentUser, "Software\\Tabulon", "DoNotAllowCopying", &n));  // 2 bytes only
  // A write keeps the readable values and drops the damage.
  EXPECT_TRUE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "InstallDir", "/opt/tabulon/"));
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "GuiScaleFactor", &v));
  EXPECT_EQ(v, "abc");
}

TEST(KeyStore, NeverWritesThroughASymlinkAndFailsQuietlyWhereItCannotWrite) {
  TempFolder dir;
  WriteFile(dir.file("victim"), "precious");
  // "registry" is made a symbolic link to "victim" before the store ever writes.
  ASSERT_EQ(::symlink(qPrintable(dir.file("victim")), qPrintable(dir.file("registry"))), 0);
  {
    StoreIn store(dir.file("registry"));
    // The write succeeds, but the file behind the link keeps its content and the link is replaced
    // by a plain file.
    EXPECT_TRUE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "InstallDir", "/x/"));
  }
  EXPECT_EQ(ReadFile(dir.file("victim")), "precious");
  EXPECT_FALSE(QFileInfo(dir.file("registry")).isSymLink());

  // The folder of the store is a plain file: nothing can be written, nothing breaks.
  WriteFile(dir.file("plain"), "x");
  // The path runs through a regular file, so its folder can never be created; both the write and
  // the read fail and return false.
  StoreIn store(dir.file("plain/registry"));
  EXPECT_FALSE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "InstallDir", "/x/"));
  QString v;
  EXPECT_FALSE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "InstallDir", &v));
}

// The store is read by the settings files' rules: up to their bound, whole lines only, so a huge
// file neither fills the memory nor gives a value cut short; the next write leaves a small store.
TEST(KeyStore, AStoreLargerThanTheSettingsBoundIsReadOnlyUpToIt) {
  TempFolder dir;
  const QString path = dir.file("registry");
  StoreIn store(path);
  {
    // The file is sparse. A valid line sits at the start, a line begins 10 bytes before
    // SettingsFileLimit and runs across it, and a third line lies 4096 bytes past it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[HKEY_CURRENT_USER\\Software\\Tabulon]\nInside=sz:yes\n");
    ASSERT_TRUE(f.seek(qint64(SettingsFileLimit) - 10));  // the rest is a hole of zeros
    f.write("\nCut=sz:a value across the bound\n");
    ASSERT_TRUE(f.seek(qint64(SettingsFileLimit) + 4096));
    f.write("\nBeyond=sz:no\n");
  }
  QString v;
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "Inside", &v));
  EXPECT_EQ(v, "yes");
  // The line across the bound is dropped whole instead of being read with its value cut off.
  EXPECT_FALSE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "Cut", &v)) << v.toStdString();
  EXPECT_FALSE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "Beyond", &v));
  EXPECT_TRUE(KeyStoreWriteString(RootKey::CurrentUser, "Software\\Tabulon", "InstallDir", "/opt/tabulon/"));
  // The rewrite keeps only what was read, two short values here, so the file shrinks from more
  // than SettingsFileLimit bytes to under 1024.
  EXPECT_LT(QFileInfo(path).size(), 1024);
  EXPECT_TRUE(KeyStoreReadString(RootKey::CurrentUser, "Software\\Tabulon", "Inside", &v));
}
