#include "shell/output_commands.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCharFormat>

#include "common/paths.h"
#include "output/calc_output.h"
#include "output/excel_output.h"
#include "output/html_output.h"
#include "output/pdf_output.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/word_output.h"
#include "output/writer_output.h"
#include "output/xml_dirlist.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "shell/environment.h"
#include "shell/html_template.h"
#include "shell/state.h"
#include "shell/text_table.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/text_input.h"

namespace {
constexpr int TemplateEditorGadget = 182;
const QString Crlf = QStringLiteral("\r\n");

// The template shown in a monospaced face at the interface's size; restored defaults in red.
void StyleTemplateText(const QColor& colour) {
  auto* edit = qobject_cast<QPlainTextEdit*>(GadgetWidget(TemplateEditorGadget));
  if (!edit) return;
  QTextCharFormat format;
  format.setFontFamilies({MapFontFace(QStringLiteral("Consolas"))});
  format.setFontPointSize(qRound(9.0 * GuiScaleFactor));
  if (colour.isValid()) format.setForeground(colour);
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  cursor.mergeCharFormat(format);
}
}  // namespace

QString WithExtension(const QString& name, const QString& extension) {
  if (ExtensionPart(FileNamePart(name)).toLower() == extension) return name;
  return name + QLatin1Char('.') + extension;
}

void PdfButtonClicked() {
  const QString chosen = SaveFileRequester(T("TXT00120"), PdfDateiName, QStringLiteral("PDF (*.pdf)|*.pdf"), 0);
  if (chosen.isEmpty()) return;
  PdfDateiName = WithExtension(chosen, QStringLiteral("pdf"));
  ExportPdf(0);
}

void HtmlButtonClicked() {
  // With links the page belongs beside the listed files.
  if (GetGadgetState(HtmlHyperlinksCheck) == 1 && !StartFolder.isEmpty())
    HtmlDateiName = StartFolder + FileNamePart(HtmlDateiName);
  const QString chosen = SaveFileRequester(T("TXT00120"), HtmlDateiName, QStringLiteral("HTML (*.htm)|*.htm"), 0);
  if (chosen.isEmpty()) return;
  HtmlDateiName = WithExtension(chosen, QStringLiteral("htm"));
  ExportHtml(0);
}

void SaveAsFileClicked() {
  const QString patterns = T("TXT00121") + QStringLiteral(" (*.txt)|*.txt|") + T("TXT00122") +
                           QStringLiteral(" (*.txt)|*.txt|") + T("TXT00123") + QStringLiteral(" (*.csv)|*.csv|") +
                           T("TXT00130") + QStringLiteral(" (*.csv)|*.csv|") + T("TXT00126") + QStringLiteral(" (*.xml)|*.xml");
  const QFileInfo current(ExportDateiName);
  // The name without its extension, in the folder of the last file: the dialog opens there.
  const QString proposed = current.path() + QLatin1Char('/') + current.completeBaseName();
  const QString chosen = SaveFileRequester(T("TXT00120"), proposed, patterns, ExportDateiTyp);
  if (chosen.isEmpty()) return;
  const int type = SelectedFilePattern();
  static const char* extensions[] = {"txt", "txt", "csv", "csv", "xml"};
  if (type < 0 || type > 4) return;
  ExportDateiName = WithExtension(chosen, QString::fromLatin1(extensions[type]));
  ExportDateiTyp = type;
  switch (type) {
    case 0: ExportSeparatedText(QStringLiteral("\t"), 0); break;
    case 1: ExportSeparatedText(QStringLiteral(";"), 0); break;
    case 2: ExportCsv(QStringLiteral(";"), 0); break;
    case 3: ExportCsv(QStringLiteral(","), 0); break;
    case 4: ExportXmlDirList(0); break;
    default: break;
  }
}

void ChooseEditorClicked() {
  const QString chosen = OpenFileRequester(T("GAD00180"), EditorDateiName, QStringLiteral("Editor (*)|*"), 0);
  if (!chosen.isEmpty() && QFileInfo(chosen).isFile() && QFileInfo(chosen).size() > 0) EditorDateiName = chosen;
}

void ColumnSeparatorClicked() {
  EditColumnSeparator = RequestText(T("GAD00037b"), T("TXT00231"), EditColumnSeparator, 300);
}

void OfficeButtonClicked(int gadget) {
  switch (gadget) {
    case WordButton:
      if (WordInstalled) ExportWord(0);
      else MessageRequester(T("TXT00013"), T("TXT00040"), ReqOk);
      break;
    case WriterButton:
      if (WriterInstalled) ExportWriter(0);
      else MessageRequester(T("TXT00013"), T("TXT00040"), ReqOk);
      break;
    case ExcelButton:
      if (ExcelInstalled) ExportExcel(0);
      else MessageRequester(T("TXT00013"), T("TXT00041") + Crlf + Crlf + T("TXT00041a"), ReqOk);
      break;
    case CalcButton:
      if (CalcInstalled) ExportCalc(0);
      else MessageRequester(T("TXT00013"), T("TXT00041"), ReqOk);
      break;
    default: break;
  }
}

void FileOperationOptionClicked(int gadget) {
  if (gadget == DeleteOption) MessageRequester(T("GAD00242"), T("GAD00243"), ReqOk | ReqIconWarning);
  else if (gadget == ReplicateOption) MessageRequester(T("GAD00276"), T("GAD00277"), ReqOk | ReqIconInfo);
}

void ChooseTargetFolderClicked() {
  const QString chosen = PathRequester(T("GAD00244"), QString());
  if (!chosen.isEmpty() && chosen != QLatin1String("/")) {
    SetGadgetText(TargetFolderField, chosen);
    return;
  }
  MessageRequester(T("GAD00229"), T("GAD00245"), ReqOk);
  SetGadgetText(TargetFolderField, QString());
}

void OpenHtmlTemplateEditor() {
  const int previous = CurrentGadgetListWindow();
  if (OpenWindow(HtmlTemplateWindow, 0, 0, Scaled(700), Scaled(600), T("GAD00107"),
                 WindowSystemMenu | WindowWindowCentered, MainWindow) < 0)
    return;
  UseGadgetList(HtmlTemplateWindow);
  EditorGadget(TemplateEditorGadget, Scaled(5), Scaled(5), Scaled(690), Scaled(550));
  MakeButton(HtmlTemplateSaveButton, 5, 565, 150, 22, T("GAD00108"));
  MakeButton(HtmlTemplateCancelButton, 165, 565, 150, 22, T("GAD00109"));
  MakeLink(HtmlTemplateDefaultButton, 330, 569, 200, 20, QStringLiteral("[") + T("GAD00110") + QStringLiteral("]"));
  SetGadgetText(TemplateEditorGadget, HtmlTemplateText);
  StyleTemplateText(QColor());
  if (previous >= 0) UseGadgetList(previous);
}

void SaveHtmlTemplateEditor() {
  HtmlTemplateText = GetGadgetText(TemplateEditorGadget);
  if (!SaveHtmlTemplate(HtmlTemplateText))
    MessageRequester(T("TXT00013"), T("TXT00093") + Crlf + Crlf + HtmlTemplateFile(), ReqOk | ReqIconError);
  CloseWindow(HtmlTemplateWindow);
}

void CloseHtmlTemplateEditor() { CloseWindow(HtmlTemplateWindow); }

void RestoreDefaultHtmlTemplate() {
  SetGadgetText(TemplateEditorGadget, DefaultHtmlTemplate);
  StyleTemplateText(QColor(200, 0, 0));
}
