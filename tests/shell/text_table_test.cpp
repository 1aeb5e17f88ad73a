#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include "base/text_scramble.h"
#include "base/text_table.h"
#include "test_support.h"

namespace {
std::string Scramble(std::string text) {
  XorBufferWithKey(reinterpret_cast<uint8_t*>(text.data()), text.size(),
                   reinterpret_cast<const uint8_t*>(TextTableKey), sizeof(TextTableKey));
  return Base64Encode(text);
}

// Unscrambles one stored value the way the program does, through the table itself.
QString Restore(const std::string& stored) {
  const QHash<QString, QString> saved = TextTable;
  TextTable.clear();
  TextTable.insert(QStringLiteral("K"), QString::fromStdString(stored));
  UnscrambleTextTable();
  QString plain = TextTable.value(QStringLiteral("K"));
  TextTable = saved;
  return plain;
}
}  // namespace

TEST(TextTable, XorRepeatsTheKeyBlockAndOnePositionPastIt) {
  const uint8_t key[3] = {0x01, 0x02, 0x00};
  uint8_t buffer[9] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  XorBufferWithKey(buffer, sizeof buffer, key, sizeof key);
  // Period of four: the three key bytes and the zero byte one past the block.
  const uint8_t expected[9] = {0xF1, 0xF2, 0xF0, 0xF0, 0xF1, 0xF2, 0xF0, 0xF0, 0xF1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(buffer[i], expected[i]) << i;
}

TEST(TextTable, ScrambledValuesComeBack) {
  EXPECT_EQ(Restore(Scramble("")), "");
  EXPECT_EQ(Restore(Scramble("Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac")), QString::fromUtf8("Größe €"));
  // The key position starts at 0 for every value.
  EXPECT_EQ(Scramble("same text"), Scramble("same text"));
  const std::string full(1024, 'a');
  EXPECT_EQ(Restore(Scramble(full)).size(), 1024);
  EXPECT_EQ(Restore(Scramble(full + "b")), QString(1024, u'a'));  // the 1025th byte is cut
  // Not Base64: what was decoded before the damage, possibly nothing.
  EXPECT_EQ(Restore("!!!!"), "");
  const std::string good = Scramble("abcdef");
  EXPECT_EQ(Restore(good.substr(0, 4) + "*" + good.substr(4)), "abc");
}

TEST(TextTable, EveryKeyHasARealText) {
  const QString keyList = QString::fromLatin1(
      "MEN00001 MEN00002 MEN00003 MEN00004 MEN00005 MEN00006 MEN00007 MEN00008 MEN00009 MEN00010 MEN00011 "
      "MEN00012 MEN00013 MEN00014 MEN00016 MEN00018 MEN00019 MEN00020 MEN00021 MEN00022 MEN00023 MEN00024 "
      "MEN00025 MEN00026 MEN00027 MEN00034 MEN00035 MEN00036 MEN00095 MEN00096 MEN00097 MEN00098 MEN00099 "
      "MEN00100 MEN00101");
  int men = 0, txt = 0, gad = 0;
  for (auto it = TextTable.cbegin(); it != TextTable.cend(); ++it) {
    men += it.key().startsWith(u"MEN");
    txt += it.key().startsWith(u"TXT");
    gad += it.key().startsWith(u"GAD");
    EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
  }
  // The interface's own texts, and a few messages of ours on top (a file that could not be
  // written, for instance).
  EXPECT_EQ(men, 35);
  EXPECT_GE(txt, 137);
  EXPECT_EQ(gad, 239);
  for (const QString& k : keyList.split(u' ')) EXPECT_TRUE(TextTable.contains(k)) << k.toStdString();
  for (const char* constant : {"Program_Name", "Program_Short", "Program_Free", "Version_Name", "Build_Nummer",
                               "Registry_Subkey", "AppData_Subdir", "Temp_Subdir", "Settings_File",
                               "Settings_File_Sys", "Favoriten_File", "Konfigs_File", "Columns_File",
                               "Offline_Hilfe", "Version_Check", "Online_Update", "Online_Adresse",
                               "Online_MoreTools", "Digital_Sinatures"})
    EXPECT_FALSE(Txt(QString::fromLatin1(constant)).isEmpty()) << constant;
  EXPECT_EQ(T(Text::Program_Name), "Tabulon");
  EXPECT_EQ(T(Text::Registry_Subkey), "Software\\Tabulon");
  EXPECT_TRUE(T(Text::AppData_Subdir).endsWith(u'/'));
  EXPECT_TRUE(T(Text::Temp_Subdir).endsWith(u'/'));
  EXPECT_EQ(Txt("NoSuchKey"), "");
}

namespace {
// Our C++ files under `folders` of the source tree, with their text.
QList<std::pair<QString, QString>> SourceFiles(const QStringList& folders) {
  QList<std::pair<QString, QString>> files;
  for (const QString& folder : folders) {
    QDirIterator it(QStringLiteral(TABULON_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      files.append({path, QString::fromUtf8(ReadFile(path))});
    }
  }
  return files;
}
}  // namespace

// Every key that the program's code names must be in the table.
TEST(TextTable, EveryKeyTheCodeReadsExists) {
  const QRegularExpression namedKey(QStringLiteral("\\bText::(\\w+)"));
  // Program constants are capitalised words joined by "_" ("Temp_Subdir") wherever a call still takes
  // them as a string, in its first argument; names of the same shape in tables (media library
  // parameters such as "Recorded_Date") are no keys.
  const QRegularExpression constantKey(
      QStringLiteral("\\((?:QStringLiteral\\(|QLatin1String\\()?\"([A-Z][a-z][A-Za-z0-9]*(?:_[A-Z][A-Za-z0-9]*)+)\""));
  QSet<QString> used;
  for (const auto& [path, text] : SourceFiles({"src"})) {
    for (const auto& re : {namedKey, constantKey}) {
      auto matches = re.globalMatch(text);
      while (matches.hasNext()) used.insert(matches.next().captured(1));
    }
  }
  used.remove(QStringLiteral("TextKey"));
  EXPECT_GT(used.size(), 400);  // the scan itself works
  EXPECT_TRUE(used.contains("Temp_Subdir"));
  for (const QString& key : used) EXPECT_TRUE(TextTable.contains(key)) << key.toStdString();
}

// Interface texts are named by their constants only: a key spelled as a string escapes the build's check.
TEST(TextTable, NoCodeSpellsAnInterfaceKey) {
  const QRegularExpression spelledKey(QStringLiteral("\"(?:MEN|TXT|GAD)\\d{5}[a-z]?\""));
  for (const auto& [path, text] : SourceFiles({"src", "tests", "bench", "tools"})) {
    if (path.contains(u"/tools/texttable/")) continue;
    const auto found = spelledKey.match(text);
    EXPECT_FALSE(found.hasMatch()) << path.toStdString() << ": " << found.captured().toStdString();
  }
}

TEST(TextTable, ScramblerRefusesWhatItCannotCarry) {
  TempFolder dir;
  struct Case {
    const char* name;
    QByteArray content;
    int exitCode;
  };
  const Case cases[] = {
      {"fits", "# comment\nProgram_Name\tTabulon\nTXT00001\t" + QByteArray(1024, 'x') + "\n", 0},
      {"too long", "TXT00001\t" + QByteArray(1025, 'x') + "\n", 1},
      {"twice", "TXT00001\ta\nTXT00001\tb\n", 1},
      {"bad key", "TXT1\ta\n", 1},
      {"bad escape", "TXT00001\ta\\q\n", 1},
      {"no tab", "TXT00001 a\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.file("texts.txt"), c.content);
    EXPECT_EQ(RunProgram(TEXTTABLE_SCRAMBLER, {dir.file("texts.txt"), dir.file("out.cpp")}, {}), c.exitCode);
  }
}
