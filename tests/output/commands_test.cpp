// The output page's commands before an output runs, and the HTML template file.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>
#include <sys/stat.h>

#include "../ui/listing_window_test_support.h"
#include "base/text_table.h"
#include "output/html_template.h"
#include "output/state.h"
#include "platform/desktop_open.h"
#include "platform/process.h"
#include "shell/main_loop.h"
#include "shell/output_commands.h"
#include "ui/text_input.h"

using namespace enginetest;

namespace {

// Fixture for the output page's commands: the engine test set-up, a temporary folder for the
// written outputs, and a record of what would have been opened on the desktop.
struct Commands : EngineTest {
  TempFolder out;
  // The pages and documents written here are not shown in a real browser or viewer.
  uitest::RecordedOpens opened;
  // Posts a click on the given gadget of the main window, as the user's click would.
  void Click(int gadget) { uitest::ClickEvent(gadget); }
};

}  // namespace

TEST_F(Commands, SaveByTypeCompletesTheNameAndRemembersTheType) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name", "BASE Size"});
  List();
  // The scripted save dialog answers the bare name "semi" with type 1; the command appends ".txt"
  // and writes one semicolon-separated row per file, each ending in CRLF: "abc" gives size 3.
  ScriptFileAnswer(out.file("semi"), 1);
  Click(SaveAsFileButton);
  EXPECT_EQ(ExportDateiName, out.file("semi.txt"));
  EXPECT_EQ(ExportDateiTyp, 1);
  EXPECT_TRUE(ReadFile(ExportDateiName).contains("a.txt;3\r\n"));

  ScriptFileAnswer(out.file("list.txt"), 4);  // XML keeps ".txt" and gets ".xml" appended
  Click(SaveAsFileButton);
  EXPECT_EQ(ExportDateiName, out.file("list.txt.xml"));
  EXPECT_TRUE(ReadFile(ExportDateiName).startsWith("<?xml"));

  // Preset to 3 so that any change made by the cancelled dialog would show.
  ExportDateiTyp = 3;
  ScriptFileAnswer(QString(), 0);  // cancelled: nothing changes
  Click(SaveAsFileButton);
  EXPECT_EQ(ExportDateiTyp, 3);
}

TEST_F(Commands, HtmlWithLinksIsProposedBesideTheListedFiles) {
  MakeFile(P("a.txt"));
  Choose({"BASE Name"});
  List();
  // A preset name in another folder: the saved name still comes from the dialog's answer,
  // "page.html" becoming "page.html.htm".
  HtmlDateiName = "/elsewhere/page.htm";
  SetGadgetState(HtmlHyperlinksCheck, 1);
  ScriptFileAnswer(out.file("page.html"));
  Click(HtmlButton);
  EXPECT_EQ(HtmlDateiName, out.file("page.html.htm")) << "a name that does not end in .htm gets it";
  EXPECT_TRUE(QFile::exists(HtmlDateiName));
}

// The PDF and the page written from the window are shown with the desktop's program for them.
// When the desktop has none (its xdg-open says so, seconds later) or has no xdg-open at all, the
// window says so and names the file, which stays written.
TEST_F(Commands, APdfOrPageTheDesktopCannotOpenIsSaidSoWithItsFile) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  ScriptFileAnswer(out.file("shown.pdf"));
  Click(PdfButton);
  // With the recording hook in place, exactly one open is asked for, naming the PDF by its file
  // address.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], FileAddressOf(out.file("shown.pdf")));

  // The fake opener goes in this folder; PATH is kept so it can be restored at the end.
  TempFolder bin;
  const QByteArray oldPath = qgetenv("PATH");
  // Without the hook the real desktop open runs, through whatever xdg-open PATH yields.
  SetDesktopOpenHook(nullptr);
  struct Output {
    const char* file;
    int button;
    Text::TextKey lead;
  };
  // Each output's file name, the button that writes it, and the text that leads its failure
  // message.
  const Output outputs[] = {{"list.pdf", PdfButton, Text::TXT00491}, {"page.htm", HtmlButton, Text::TXT00046}};
  for (const bool hasOpener : {true, false}) {
    if (hasOpener) {
      // The fake opener fails only after a second, writes its complaint to stderr and exits with
      // 3, so the failure arrives after the click has returned.
      WriteFile(bin.file("xdg-open"), "#!/bin/sh\nsleep 1\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
      ::chmod(NativePath(bin.file("xdg-open")).c_str(), 0755);
      qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    } else {
      // PATH holds only the emptied folder, so no xdg-open is found at all.
      qputenv("PATH", bin.path().toUtf8());
      QFile::remove(bin.file("xdg-open"));
    }
    // Called after each PATH change so that an opener found under the earlier PATH is not used
    // again.
    ForgetFoundTools();
    for (const Output& output : outputs) {
      SCOPED_TRACE(std::string(output.file) + (hasOpener ? ", an opener that finds no program" : ", no opener"));
      // The "later-" and "at-once-" prefixes keep the two rounds' files apart.
      const QString file = out.file((hasOpener ? "later-" : "at-once-") + QString::fromLatin1(output.file));
      ScriptFileAnswer(file);
      // Cleared so that the size check counts only this click's message.
      RequesterLog().clear();
      Click(output.button);
      ASSERT_TRUE(QFile::exists(file));
      if (hasOpener) {
        EXPECT_TRUE(RequesterLog().isEmpty()) << "the command waits for nothing";
        // Runs the event loop for up to 20 seconds until the delayed failure message arrives.
        ASSERT_TRUE(uitest::LoopUntilMessage(20000));
      }
      ASSERT_EQ(RequesterLog().size(), 1);
      const QString& message = RequesterLog()[0];
      // Expected message: title, newline, the output's lead text, CRLF, then the full file path.
      EXPECT_TRUE(message.startsWith(T(Text::TXT00013) + u'\n' + T(output.lead) + QStringLiteral("\r\n") + file))
          << message.toStdString();
      EXPECT_TRUE(message.contains(hasOpener ? "exit code 3" : "xdg-open: not found")) << message.toStdString();
    }
  }
  // PATH is restored and the lookups forgotten again, so later tests find the real tools.
  qputenv("PATH", oldPath);
  ForgetFoundTools();
}

TEST_F(Commands, SmallInputsAndNotes) {
  ScriptRequestTextAnswer("|");
  Click(SeparatorLink);
  EXPECT_EQ(EditColumnSeparator, "|");
  ScriptRequestTextAnswer("");
  Click(SeparatorLink);
  // An empty answer still replaces the separator: "|" becomes "".
  EXPECT_EQ(EditColumnSeparator, "") << "a cancelled input is kept too";

  WriteFile(out.file("editor"), "#!/bin/sh\n");
  WriteFile(out.file("empty"), "");
  EditorDateiName = "notepad.exe";
  // An empty file leaves the earlier editor name; the file with content is then taken.
  ScriptFileAnswer(out.file("empty"));
  Click(EditorChoiceLink);
  EXPECT_EQ(EditorDateiName, "notepad.exe");
  ScriptFileAnswer(out.file("editor"));
  Click(EditorChoiceLink);
  EXPECT_EQ(EditorDateiName, out.file("editor"));

  // With Word marked absent, its button only shows the message.
  WordInstalled = false;
  Click(WordButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n" + T(Text::TXT00040));
  Click(DeleteOption);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00242) + "\n" + T(Text::GAD00243));

  ScriptFileAnswer(out.path());
  Click(TargetFolderButton);
  EXPECT_EQ(GetGadgetText(TargetFolderField), out.path());
  // A cancelled folder choice empties the field and then shows a notice.
  ScriptFileAnswer(QString());
  Click(TargetFolderButton);
  EXPECT_EQ(GetGadgetText(TargetFolderField), "");
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00245));
}

TEST_F(Commands, TemplateFileIsWrittenWrappedOnceAndEdited) {
  TempFolder config;
  // The template file is written under this temporary data folder.
  AppDataDir = config.path();
  // Version 0 makes PrepareHtmlTemplate write the default file and move the version to 1.
  StylesheetVersion = 0;
  PrepareHtmlTemplate();
  EXPECT_EQ(StylesheetVersion, 1);
  const QByteArray written = ReadFile(HtmlTemplateFile());
  EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF<html>"));
  EXPECT_TRUE(written.contains("<!-- TABLE (do not remove this line) -->"));
  EXPECT_EQ(HtmlTemplateText, DefaultHtmlTemplate);

  // A bare style sheet is wrapped into a page once; later edits are left alone.
  WriteFile(HtmlTemplateFile(), ".tablerow { color: red; }");
  // Back to 0 so that the bare style sheet is wrapped once; the next call, at version 1, takes the
  // marker-less file as it is.
  StylesheetVersion = 0;
  PrepareHtmlTemplate();
  EXPECT_TRUE(HtmlTemplateText.startsWith("<html>\r\n\r\n<head><meta charset=\"UTF-8\">\r\n\r\n.tablerow"));
  EXPECT_TRUE(ReadFile(HtmlTemplateFile()).contains("<!-- TABLE (do not remove this line) -->\r\n\r\n</body>"));
  WriteFile(HtmlTemplateFile(), "no marker any more");
  PrepareHtmlTemplate();
  EXPECT_EQ(HtmlTemplateText, "no marker any more");

  // The editor: restore the default (shown in red), cancel keeps the text, save writes it.
  Click(HtmlTemplateLink);
  ASSERT_TRUE(IsWindow(HtmlTemplateWindow));
  // Gadget 182 is the template editor's text field.
  auto* edit = qobject_cast<QPlainTextEdit*>(GadgetWidget(182));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toPlainText(), "no marker any more");
  Click(HtmlTemplateDefaultButton);
  // Moved one character on, the cursor reports the format of the first character.
  QTextCursor first(edit->document());
  first.movePosition(QTextCursor::NextCharacter);
  EXPECT_EQ(first.charFormat().foreground().color(), QColor(200, 0, 0));
  // Cancel closes the window and keeps the template text loaded earlier.
  Click(HtmlTemplateCancelButton);
  EXPECT_FALSE(IsWindow(HtmlTemplateWindow));
  EXPECT_EQ(HtmlTemplateText, "no marker any more");
  Click(HtmlTemplateLink);
  // Save writes the field's text to the file exactly as it stands.
  SetGadgetText(182, "<html><!-- TABLE (do not remove this line) --></html>");
  Click(HtmlTemplateSaveButton);
  EXPECT_FALSE(IsWindow(HtmlTemplateWindow));
  EXPECT_EQ(ReadFile(HtmlTemplateFile()), "<html><!-- TABLE (do not remove this line) --></html>");
}
