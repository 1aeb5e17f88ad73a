// The command line and the batch output, on the real program and on the completion rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/text_table.h"
#include "platform/preferences.h"
#include "program_run.h"
#include "shell/batch_output.h"
#include "shell/command_line.h"

using namespace programtest;

TEST(BatchTarget, KindsCompleteTheirTargets) {
  struct Case {
    const char* kind;
    const char* target;
    const char* completed;
  };
  const Case cases[] = {
      {"pdf", "/out/List", "/out/List.pdf"},   {"pdf", "/out/", "/out.pdf"},        {"pdf", "/out//", "/out.pdf"},
      {"pdf", "/a/b.PDF", "/a/b.PDF"},         {"html", "/x.HTML", "/x.HTML"},      {"html", "/x.htm", "/x.htm"},
      {"html", "/x", "/x.htm"},                {"word", "/x.docm", "/x.docm"},      {"word", "/x.txt", "/x.txt.doc"},
      {"excel", "/x.xlsm", "/x.xlsm"},         {"excel", "/x", "/x.xls"},           {"writer", "/x", "/x.odt"},
      {"calc", "/x.ODS", "/x.ODS"},            {"text", "/x", "/x.txt"},            {"textsemi", "/x.txt", "/x.txt"},
      {"csv", "", ".csv"},                     {"csvcomma", "/x.csv", "/x.csv"},    {"xml", "/x.xml.bak", "/x.xml.bak.xml"},
      {"xlsx", "/x.xls", "/x.xls.xlsx"},       {"files", "/export", "/export/"},    {"files", "", "/"},
      {"clipboard", "/x", ""},                 {"notepad", "", ""},                 {"defaultprinter", "/x", ""},
      {"nosuchkind", "/x", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompleteBatchTarget(c.kind, c.target), QString::fromUtf8(c.completed)) << c.kind << " " << c.target;
}

// The batch word is looked for through TABs, quotes and outer blanks; a folder whose name only
// begins with "output" stays a folder.
TEST(BatchWord, IsRecognisedThroughBlanksTabsAndQuotes) {
  const struct {
    const char* parameter;
    bool batch;
  } cases[] = {
      {"output,csv,/x", true},         {"OUTPUT,CSV,/x", true},          {" output , csv , /x ", true},
      {"\toutput,csv,/x", true},       {"\"output,csv,/x\"", true},      {"output", true},
      {"  Output  ", true},            {"output csv /x", true},          {"out\"put,csv,/x", true},
      {"outputs", false},              {"output-files", false},          {"output.tbu", false},
      {"./output,csv,/x", false},      {"my output,csv,/x", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBatchParameter(QString::fromUtf8(c.parameter)), c.batch) << c.parameter;
}

namespace {
struct ProgramCase {
  const char* name;
  QStringList args;
  int exitCode;
  QString stderrHas;  // the one line the run prints on stderr; empty: stderr stays empty
  QString target;     // for a batch run that writes: the completed target
  bool withColumns = true;
};
}  // namespace

// Every case runs as its own instance, all at the same time. A batch run lists the folder with
// the columns of the settings and puts the listing out; an output that is not part of the
// program yet says so.
TEST(CommandLine, ParametersAndBatchRunsOnTheRealProgram) {
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<ProgramCase> runs;
  auto add = [&](ProgramCase run) {
    boxes.push_back(std::make_unique<Sandbox>());
    WriteFile(boxes.back()->folder("data") + "listed-file.txt", "x");
    // Without columns: an empty choice stored by the user (no settings file at all chooses some).
    QDir().mkpath(boxes.back()->file("config/tabulon"));
    WriteFile(boxes.back()->settingsFile(),
              run.withColumns ? "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n" : "\xEF\xBB\xBF\r\nSelectedColumns = \r\n");
    runs.push_back(std::move(run));
  };
  // A file of the sandbox of the case added last.
  auto at = [&](const QString& name) { return boxes.back()->file(name); };
  auto addAt = [&](const char* name, const QString& batch, int exitCode, const QString& stderrHas, const char* target,
                   bool withColumns = true) {
    add({name, {}, exitCode, stderrHas, {}, withColumns});
    runs.back().args = {"data", QString(batch).replace("%1", at(""))};
    if (target) runs.back().target = at(QString::fromUtf8(target));
  };
  addAt("kind in any case, target keeps its case", "OUTPUT,CSV,%1Out/List", 0, {}, "Out/List.csv");
  addAt("trailing slash", "output,pdf,%1out/", 0, {}, "out.pdf");
  addAt("accepted extension in capitals", "output,html,%1x.HTML", 0, {}, "x.HTML");
  addAt("semicolons", "output,textsemi,%1t", 0, {}, "t.txt");
  addAt("files into a folder", "output,files,%1export", 0, {}, "export/listed-file.txt");
  // Whatever fails is one line: the program, what failed, the path and the reason.
  const QString refused = "tabulon: no output was made: ";
  addAt("files inside the listed folder", "output,files,%1data/texts", 2,
        refused + "%1data/texts/: the folder lies inside the listed folder", nullptr);
  addAt("a folder that cannot be made", "output,csv,/proc/none/x.csv", 2,
        refused + "/proc/none: the folder could not be created: No such file or directory", nullptr);
  addAt("no columns chosen", "output,csv,%1none.csv", 2,
        refused + "%1data/: the folder could not be listed: " + T(Text::TXT00047).chopped(1), nullptr, false);
  addAt("relative target", "output,csv,list", 2, refused + "list.csv: the target is not an absolute path", nullptr);
  addAt("unknown kind", "output,foo,%1x", 2, refused + "\"foo\" is not an output kind", nullptr);
  addAt("no target", "output,csv", 2, refused + ".csv: the target is not an absolute path", nullptr);
  addAt("files without a target", "output,files,", 2, refused + "the \"files\" output needs a target folder", nullptr);
  addAt("no kind", "output,", 2, refused + "the batch parameter names no output kind (output,KIND,TARGET)", nullptr);
  addAt("the bare batch word", "output", 2, refused + "the batch parameter names no output kind (output,KIND,TARGET)", nullptr);
  addAt("batch word with blanks", " output , csv , %1blanks/list ", 0, {}, "blanks/list.csv");
  addAt("batch word with a TAB and quotes", "\t\"Output,Csv,%1quoted\"", 0, {}, "quoted.csv");
  add({"two outputs", {}, 2, refused + "the command line names 2 outputs (output,csv,%1first, output,pdf,%1second); a run makes one", {}});
  runs.back().args = {"data", "output,csv," + at("first"), "output,pdf," + at("second")};
  add({"configuration that does not exist", {"data", "missing.TBU"}, 1,
       "tabulon: " + T(Text::TXT00004).chopped(1) + ": missing.TBU: No such file or directory", {}});
  add({"folder that does not exist", {"nothere"}, 1, "tabulon: " + T(Text::TXT00005).chopped(1) + ": nothere: No such file or directory", {}});
  add({"a file named as the folder", {"data/listed-file.txt"}, 1,
       "tabulon: " + T(Text::TXT00005).chopped(1) + ": data/listed-file.txt: Not a directory", {}});
  // A configuration that is there but is no file is not missing: it cannot be read.
  add({"a folder named as the configuration", {}, 2, refused + "%1data.tbu: the list configuration could not be read: Is a directory", {}});
  runs.back().args = {"data", "data.tbu", "output,csv," + at("x")};
  QDir().mkpath(at("data.tbu"));
  // A line break is a character of a folder's name like any other.
  add({"a folder whose name holds a line break", {}, 0, {}, {}});
  WriteFile(boxes.back()->folder("two\nlines") + "listed-file.txt", "x");
  runs.back().args = {"two\nlines", "output,csv," + at("lines")};
  runs.back().target = at("lines.csv");
  add({"a name with control characters stays on its line", {"no\nthere\x1b"}, 1,
       "tabulon: " + T(Text::TXT00005).chopped(1) + ": no\\nthere\\x1b: No such file or directory", {}});

  std::vector<std::unique_ptr<QProcess>> processes;
  for (std::size_t i = 0; i < runs.size(); ++i) processes.push_back(boxes[i]->Start(runs[i].args));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramCase& run = runs[i];
    SCOPED_TRACE(run.name);
    QString err;
    const int code = Finish(*processes[i], &err);
    EXPECT_EQ(code, run.exitCode) << err.toStdString();
    // Nothing else: a run that did its work leaves stderr empty, also without a runtime folder.
    const QString expected = QString(run.stderrHas).replace("%1", boxes[i]->file(""));
    EXPECT_EQ(err, expected.isEmpty() ? expected : expected + u'\n');
    if (!run.target.isEmpty()) {
      EXPECT_TRUE(ReadFile(run.target).contains("listed-file.txt") || run.target.endsWith(".pdf"))
          << run.target.toStdString() << "\n" << err.toStdString();
      EXPECT_GT(QFileInfo(run.target).size(), 0);
    }
    if (run.exitCode == 2) {
      EXPECT_EQ(err.count("no output was made"), 1) << "one line says why";
      EXPECT_TRUE(QDir(boxes[i]->file("")).entryList({"first*", "second*"}).isEmpty()) << "of two outputs none";
    }
    if (run.exitCode != 1) {
      EXPECT_TRUE(QFileInfo::exists(boxes[i]->settingsFile())) << "the settings are saved after a batch run too";
    }
  }
}

TEST(CommandLine, FoldersAndConfigurationsAreTakenRelativeToTheCurrentFolder) {
  Sandbox box;
  box.folder("data");
  box.folder("output-files");  // a folder, not a batch parameter
  WriteFile(box.file("mine.tbu"), "\xEF\xBB\xBF\r\nDateien = 0\r\nVerzeichnisse = 1\r\n");
  // Two folders: the second wins; the configuration is applied before the settings are loaded.
  auto p = box.Start({"data", "mine.tbu", "output-files"});
  ASSERT_TRUE(box.WaitUntilUp(*p));
  QString err;
  EXPECT_EQ(Close(*p, &err), 0) << err.toStdString();
  const Preferences settings = OpenPreferences(box.settingsFile());
  EXPECT_EQ(ReadPreferenceString(settings, "LastDirectory", ""), box.file("output-files/"));
  EXPECT_EQ(ReadPreferenceInt(settings, "Dateien", 1), 0);
  EXPECT_EQ(ReadPreferenceInt(settings, "Verzeichnisse", 0), 1);
  EXPECT_EQ(ReadFile(box.file("mine.tbu")), "\xEF\xBB\xBF\r\nDateien = 0\r\nVerzeichnisse = 1\r\n") << "never written to";
}

// A target whose folder and file names are not UTF-8 (here Latin-1 "café"): every output writes
// under those very bytes, never under a look-alike name.
TEST(CommandLine, ABatchTargetKeepsItsBytes) {
  const char* kinds[] = {"text", "csv", "xml", "html", "pdf"};
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const char* kind : kinds) {
    boxes.push_back(std::make_unique<Sandbox>());
    Sandbox& box = *boxes.back();
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.file("config/tabulon"));
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    // The shell puts the byte 0xE9 into the parameter, which no QString argument could.
    runs.push_back(box.Start({"-c", "exec \"$0\" data \"$(printf 'output,%s,%scaf\\351/sub/list\\351' \"$1\" \"$2\")\"",
                              TABULON_BINARY, kind, box.file("")},
                             QString(), "/bin/sh"));
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), 0) << err.toStdString();
    const std::string root = boxes[i]->file("").toStdString();
    const std::string extension = i == 0 ? ".txt" : i == 3 ? ".htm" : std::string(".") + kinds[i];
    struct stat st{};
    EXPECT_EQ(::stat((root + "caf\xE9/sub/list\xE9" + extension).c_str(), &st), 0) << err.toStdString();
    EXPECT_GT(st.st_size, 0);
    EXPECT_NE(::stat((root + "caf\xEF\xBF\xBD").c_str(), &st), 0) << "no folder under the UTF-8 replacement character";
  }
}

// "--help" and "--version" answer on stdout and end, before anything is made: no display, no
// home, no work folder needed. After "--" they, and the batch word, are names of folders.
TEST(CommandLine, HelpVersionAndTheEndOfOptions) {
  Sandbox box;
  const struct {
    QStringList args;
    QString stdoutHas;
  } answers[] = {
      {{"--help"}, "Usage: tabulon [FOLDER] [CONFIGURATION.tbu] [output,KIND,TARGET]"},
      {{"-h"}, "  --          end of the options"},
      {{"data", "--help", "output,csv,/x"}, "Exit codes: 0"},
      {{"--version"}, T(Text::Version_Name) + "\n"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.args.join(' ').toStdString());
    QProcess p;
    ApplyEnvironment(p, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + box.file("gone")}));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, a.args);
    QString err;
    EXPECT_EQ(Finish(p, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(a.stdoutHas));
    EXPECT_TRUE(QDir(box.tmp()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << "nothing made";
    EXPECT_FALSE(QFileInfo::exists(box.file("gone")));
  }

  // Folders named like an option or the batch word, or with blanks at either end; side by side.
  const QString names[] = {"--help", "output", " lead ", "--version"};
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const QString& name : names) {
    boxes.push_back(std::make_unique<Sandbox>());
    QDir().mkpath(boxes.back()->config() + "tabulon");
    WriteFile(boxes.back()->settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    WriteFile(boxes.back()->folder(name) + "inside-" + name.trimmed(), "x");
    runs.push_back(boxes.back()->Start({"output,csv," + boxes.back()->file("list.csv"), "--", name}));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), 0) << err.toStdString();
    EXPECT_TRUE(ReadFile(boxes[i]->file("list.csv")).contains("inside-" + names[i].trimmed().toUtf8())) << err.toStdString();
  }
}
