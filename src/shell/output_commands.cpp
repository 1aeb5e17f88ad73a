/*
 * Handles the window's output and file operation buttons. The export buttons share one path:
 * ListingOnShowToPutOut stops them when no listing is on show, a requester proposes the last name
 * kept in a global, WithExtension completes the chosen name, the name is stored back, and the
 * exporter runs on OutputTo of that name. The office buttons go through OfficeThere, which can ask
 * the desktop again when the check made at start-up did not finish. The HTML template editor is a
 * small owned window whose save, cancel and default buttons act on gadget 182. The file operation
 * button hands the first checked operation to the file operation window.
 */
#include "shell/output_commands.h"

#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCharFormat>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/run_folder_names.h"
#include "engine/listing.h"
#include "output/calc_output.h"
#include "output/excel_output.h"
#include "output/export_frame.h"
#include "output/file_operations.h"
#include "output/html_output.h"
#include "output/html_template.h"
#include "output/pdf_output.h"
#include "output/print.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/text_per_file.h"
#include "output/word_output.h"
#include "output/writer_output.h"
#include "output/xlsx_output.h"
#include "output/xml_dirlist.h"
#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/process.h"
#include "shell/office_detection.h"
#include "ui/environment.h"
#include "ui/file_operation_window.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/output_options_window.h"
#include "ui/recycle_bin.h"
#include "ui/text_input.h"

namespace {
// Gadget number of the template's editor, shared by the opening, saving, restoring and styling
// code below.
constexpr int TemplateEditorGadget = 182;
const QString Crlf = QStringLiteral("\r\n");

// The template shown in a monospaced face at the interface's size; restored defaults in red.
void StyleTemplateText(const QColor& colour) {
  auto* edit = qobject_cast<QPlainTextEdit*>(GadgetWidget(TemplateEditorGadget));
  if (!edit) return;
  QTextCharFormat format;
  format.setFontFamilies({MapFontFace(QStringLiteral("Consolas"))});
  // 9 points scaled and rounded: the larger interface's factor 1.2 gives 10.8, so 11 points.
  format.setFontPointSize(qRound(9.0 * GuiScaleFactor));
  // An invalid colour, which the editor's opening passes, leaves the text colour as it is.
  if (colour.isValid()) format.setForeground(colour);
  QTextCursor cursor(edit->document());
  // The whole document is selected and the format is merged into it, so every character gets the
  // face and the size.
  cursor.select(QTextCursor::Document);
  cursor.mergeCharFormat(format);
}
}  // namespace

// The name is returned unchanged when its extension already matches, in any letter case; otherwise
// the extension is appended. With "pdf", "list.PDF" stays as it is, "list" becomes "list.pdf" and
// "list.txt" becomes "list.txt.pdf".
QString WithExtension(const QString& name, const QString& extension) {
  if (ExtensionPart(FileNamePart(name)).toLower() == extension) return name;
  return name + QLatin1Char('.') + extension;
}

namespace {
// Whether the window shows a listing to put out; when not, the user is told and asked nothing.
bool ListingOnShowToPutOut() { return ListingToPutOut(ListingOnShow().get(), 0); }
}  // namespace

void PdfButtonClicked() {
  if (!ListingOnShowToPutOut()) return;
  const QString chosen = SaveFileRequester(T(Text::TXT00120), PdfDateiName, QStringLiteral("PDF (*.pdf)|*.pdf"), 0);
  // An empty answer means the requester was cancelled; the name is stored before the export, so
  // the next press proposes it.
  if (chosen.isEmpty()) return;
  PdfDateiName = WithExtension(chosen, QStringLiteral("pdf"));
  ExportPdf(OutputTo(PdfDateiName), 0);
}

void HtmlButtonClicked() {
  if (!ListingOnShowToPutOut()) return;
  // With links the page belongs beside the listed files.
  if (GetGadgetState(HtmlHyperlinksCheck) == 1) HtmlDateiName = ListingOnShow()->folder + FileNamePart(HtmlDateiName);
  // The proposed name is the stored one, moved into the listing's folder when links are on.
  const QString chosen = SaveFileRequester(T(Text::TXT00120), HtmlDateiName, QStringLiteral("HTML (*.htm)|*.htm"), 0);
  if (chosen.isEmpty()) return;
  HtmlDateiName = WithExtension(chosen, QStringLiteral("htm"));
  ExportHtml(OutputTo(HtmlDateiName), 0);
}

void SaveAsFileClicked() {
  if (!ListingOnShowToPutOut()) return;
  const QString patterns = T(Text::TXT00121) + QStringLiteral(" (*.txt)|*.txt|") + T(Text::TXT00122) +
                           QStringLiteral(" (*.txt)|*.txt|") + T(Text::TXT00123) + QStringLiteral(" (*.csv)|*.csv|") +
                           T(Text::TXT00130) + QStringLiteral(" (*.csv)|*.csv|") + T(Text::TXT00126) + QStringLiteral(" (*.xml)|*.xml|") +
                           T(Text::TXT00132) + QStringLiteral(" (*.xlsx)|*.xlsx");
  const QFileInfo current(ExportDateiName);
  // The name without its extension, in the folder of the last file: the dialog opens there.
  const QString proposed = current.path() + QLatin1Char('/') + current.completeBaseName();
  const QString chosen = SaveFileRequester(T(Text::TXT00120), proposed, patterns, ExportDateiTyp);
  if (chosen.isEmpty()) return;
  const int type = SelectedFilePattern();
  // One extension for each pattern above, in the same order; the switch below picks the exporter
  // by the same index: 0 TAB-separated text, 1 ";"-separated text, 2 and 3 CSV with ";" and ",", 4
  // XML, 5 XLSX.
  static const char* extensions[] = {"txt", "txt", "csv", "csv", "xml", "xlsx"};
  // An index outside the table returns before anything is stored.
  if (type < 0 || type > 5) return;
  ExportDateiName = WithExtension(chosen, QString::fromLatin1(extensions[type]));
  ExportDateiTyp = type;
  const OutputOptions o = OutputTo(ExportDateiName);
  switch (type) {
    case 0: ExportSeparatedText(o, QStringLiteral("\t"), 0); break;
    case 1: ExportSeparatedText(o, QStringLiteral(";"), 0); break;
    case 2: ExportCsv(o, QStringLiteral(";"), 0); break;
    case 3: ExportCsv(o, QStringLiteral(","), 0); break;
    case 4: ExportXmlDirList(o, 0); break;
    case 5: ExportXlsxViaWriter(o, 0); break;
    default: break;
  }
}

// The choice is kept only when it is an existing, non-empty regular file; a cancelled or unfit
// choice leaves the former editor in place.
void ChooseEditorClicked() {
  const QString chosen = OpenFileRequester(T(Text::GAD00180), EditorDateiName, QStringLiteral("Editor (*)|*"), 0);
  if (!chosen.isEmpty() && QFileInfo(chosen).isFile() && QFileInfo(chosen).size() > 0) EditorDateiName = chosen;
}

void ColumnSeparatorClicked() {
  EditColumnSeparator = RequestText(T(Text::GAD00037b), T(Text::TXT00231), EditColumnSeparator, 300);
}

namespace {
// Whether the office program of a button is there. A check that did not finish at the start is
// asked again now; one that does not finish now either is said as such, never as a program to
// install.
bool OfficeThere(OfficeProgram program, bool installed, bool unknown, const QString& missing) {
  // Installed needs no question. Unknown asks again under a wait cursor: Installed goes on,
  // Unknown shows a warning with the reason, and Missing falls through to the `missing` message,
  // as a program already known to be absent does.
  if (installed) return true;
  if (unknown) {
    ShowWaitCursor();
    QString why;
    const OfficeAnswer answer = AskOfficeAgain(program, &why);
    ShowArrowCursor();
    if (answer == OfficeAnswer::Installed) return true;
    if (answer == OfficeAnswer::Unknown) {
      MessageRequester(T(Text::TXT00013), T(Text::TXT00040b) + Crlf + Crlf + why, ReqOk | ReqIconWarning);
      return false;
    }
  }
  MessageRequester(T(Text::TXT00013), missing, ReqOk);
  return false;
}
}  // namespace

// Word and Excel go by their flags alone, while Writer and Calc may ask again through OfficeThere.
// Writer's missing text is Word's, and Calc's is the first part of Excel's.
void OfficeButtonClicked(int gadget) {
  switch (gadget) {
    case WordButton:
      if (WordInstalled) ExportWord(ReadOutputOptions(), 0);
      else MessageRequester(T(Text::TXT00013), T(Text::TXT00040), ReqOk);
      break;
    case WriterButton:
      if (OfficeThere(OfficeProgram::Writer, WriterInstalled, WriterUnknown, T(Text::TXT00040)))
        ExportWriter(ReadOutputOptions(), 0);
      break;
    case ExcelButton:
      if (ExcelInstalled) ExportExcel(ReadOutputOptions(), 0);
      else MessageRequester(T(Text::TXT00013), T(Text::TXT00041) + Crlf + Crlf + T(Text::TXT00041a), ReqOk);
      break;
    case CalcButton:
      if (OfficeThere(OfficeProgram::Calc, CalcInstalled, CalcUnknown, T(Text::TXT00041))) ExportCalc(ReadOutputOptions(), 0);
      break;
    default: break;
  }
}

void FileOperationOptionClicked(int gadget) {
  if (gadget == DeleteOption) MessageRequester(T(Text::GAD00242), T(Text::GAD00243), ReqOk | ReqIconWarning);
  else if (gadget == ReplicateOption) MessageRequester(T(Text::GAD00276), T(Text::GAD00277), ReqOk | ReqIconInfo);
}

void ChooseTargetFolderClicked() {
  const QString chosen = PathRequester(T(Text::GAD00244), QString(), true);
  // A cancelled requester and the root folder both lead to the message below and an emptied target
  // field.
  if (!chosen.isEmpty() && chosen != QLatin1String("/")) {
    SetGadgetText(TargetFolderField, chosen);
    return;
  }
  MessageRequester(T(Text::GAD00229), T(Text::GAD00245), ReqOk);
  SetGadgetText(TargetFolderField, QString());
}

void OpenHtmlTemplateEditor() {
  // The current gadget list is kept and restored at the end, so building this window does not
  // leave later gadgets going into it.
  const int previous = CurrentGadgetListWindow();
  // On a small screen (a large interface scale) the text gives up the room the window lacks, down
  // to a few lines and the width of the buttons' row; the buttons keep their size below it.
  const QSize room = OwnedWindowRoom(MainWindow);
  // The amounts taken from the 700 by 600 size, in units; the text area shrinks by `lower` and the
  // buttons' row moves up by the same amount.
  const int narrower = UnitsToGive(700, room.width(), 700 - 540);
  const int lower = UnitsToGive(600, room.height(), 550 - 100);
  // A window that fails to open returns before any gadget is made, leaving the gadget list
  // unchanged.
  if (OpenWindow(HtmlTemplateWindow, 0, 0, Scaled(700 - narrower), Scaled(600 - lower), T(Text::GAD00107),
                 WindowSystemMenu | WindowWindowCentered | WindowEscapeCloses, MainWindow) < 0)
    return;
  UseGadgetList(HtmlTemplateWindow);
  EditorGadget(TemplateEditorGadget, Scaled(5), Scaled(5), Scaled(690 - narrower), Scaled(550 - lower));
  MakeButton(HtmlTemplateSaveButton, 5, 565 - lower, 150, 22, T(Text::GAD00108));
  MakeButton(HtmlTemplateCancelButton, 165, 565 - lower, 150, 22, T(Text::GAD00109));
  MakeLink(HtmlTemplateDefaultButton, 330, 569 - lower, 200, 20, QStringLiteral("[") + T(Text::GAD00110) + QStringLiteral("]"));
  KeepBottomRowInView(HtmlTemplateWindow, Scaled(560 - lower));
  SetGadgetText(TemplateEditorGadget, HtmlTemplateText);
  // Styled after the text is set, because the format is merged into the text already present; the
  // invalid colour keeps the default colour.
  StyleTemplateText(QColor());
  if (previous >= 0) UseGadgetList(previous);
}

void SaveHtmlTemplateEditor() {
  // The global takes the edited text before the save, so it stays in use even when writing fails;
  // the window closes in either case.
  HtmlTemplateText = GetGadgetText(TemplateEditorGadget);
  QString why;
  if (!SaveHtmlTemplate(HtmlTemplateText, &why))
    MessageRequester(T(Text::TXT00013), T(Text::TXT00093) + Crlf + Crlf + DisplayPath(HtmlTemplateFile()) + Crlf + Crlf + DisplayPath(why),
                     ReqOk | ReqIconError);
  CloseWindow(HtmlTemplateWindow);
}

void CloseHtmlTemplateEditor() { CloseWindow(HtmlTemplateWindow); }

void RestoreDefaultHtmlTemplate() {
  // Only the editor shows the default, in red; the stored template changes only when Save is
  // pressed.
  SetGadgetText(TemplateEditorGadget, DefaultHtmlTemplate);
  StyleTemplateText(QColor(200, 0, 0));
}

void PrinterPreferencesClicked() {
  // No default printer, or one the system does not know, stops with a message.
  const QString name = Print_GetDefaultPrinter();
  if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull()) {
    MessageRequester(T(Text::GAD00009), T(Text::TXT00044), ReqOk);
    return;
  }
  const QString settings = FindTool(QStringLiteral("system-config-printer"));
  // The printer's settings program is started on its own; the page set-up dialog follows only when
  // that program is not found or fails to start.
  if (!settings.isEmpty() && StartDetached(settings, {QStringLiteral("--configure-printer"), name})) return;
  // No settings program: the page set-up of that printer, kept for its next print job.
  if (!DialogsShown()) return;
  QPrinter printer(QPrinterInfo::printerInfo(name), QPrinter::HighResolution);
  // A page layout kept for this same printer is offered again; one kept for another printer is
  // not.
  if (PrintLibrary.pageSetupPrinter == name) printer.setPageLayout(PrintLibrary.pageSetup);
  QPageSetupDialog dialog(&printer, WindowWidget(MainWindow));
  // The link's caption without the brackets that mark it as a link.
  dialog.setWindowTitle(T(Text::GAD00073).remove(u'[').remove(u']') + QStringLiteral(" - ") + name);
  if (ExecFittedDialog(dialog) != QDialog::Accepted) return;
  PrintLibrary.pageSetupPrinter = name;
  PrintLibrary.pageSetup = printer.pageLayout();
}

void TextPerFileClicked() {
  if (!ListingOnShowToPutOut()) return;
  // A sizes-only listing is refused with a note before any question is asked.
  if (ListingOnShow()->options.sizesOnly) {
    MessageRequester(T(Text::GAD00350), T(Text::GAD00356) + Crlf + Crlf + T(Text::GAD00357), ReqOk | ReqIconInfo);
    return;
  }
  if (MessageRequester(T(Text::GAD00350), T(Text::GAD00351) + u' ' + T(Text::GAD00352) + Crlf + Crlf + T(Text::GAD00353),
                       ReqYesNo | ReqIconQuestion) != AnswerYes)
    return;
  const QString chosen = PathRequester(T(Text::GAD00354), ExportDateiVerzeichnis, true);
  if (chosen.isEmpty()) return;
  // The root folder and folders that do not exist are refused; the stored folder gets a trailing
  // slash.
  if (chosen == QLatin1String("/") || !IsExistingFolder(chosen)) {
    MessageRequester(T(Text::TXT00001), T(Text::GAD00355) + Crlf + Crlf + DisplayPath(chosen), ReqOk | ReqIconWarning);
    return;
  }
  ExportDateiVerzeichnis = WithSlash(chosen);
  ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 0);
}

void RecycleOptionClicked() {
  MessageRequester(T(Text::GAD00239), T(Text::GAD00240) + Crlf + Crlf + T(Text::GAD00241) + Crlf + Crlf + ListRecycleBinCapacities(),
                   ReqOk | ReqIconWarning);
}

void StartFileOperationClicked() {
  // The operations act on the listing on show, never on what the folder tree shows now.
  if (!ListingOnShow()) {
    MessageRequester(T(Text::GAD00229), T(Text::TXT00541), ReqOk | ReqIconInfo);
    return;
  }
  if (ListingOnShow()->options.sizesOnly) {
    MessageRequester(T(Text::GAD00229), T(Text::GAD00249) + Crlf + T(Text::GAD00250), ReqOk);
    return;
  }
  const QString target = GetGadgetText(TargetFolderField);
  struct Choice {
    int option;
    const char* mode;
    bool needsTarget;
  };
  // The options are checked in this order and the first one set to 1 is run; copy, move and
  // replicate need the target field.
  static const Choice choices[] = {{RecycleOption, "Recycle", false}, {DeleteOption, "Delete", false},
                                   {CopyOption, "Copy", true},        {MoveOption, "Move", true},
                                   {ReplicateOption, "Replicate", true}};
  for (const Choice& c : choices) {
    if (GetGadgetState(c.option) != 1) continue;
    if (c.needsTarget && target.isEmpty()) {
      MessageRequester(T(Text::GAD00229), T(Text::GAD00251), ReqOk);
      return;
    }
    // A target kept from a run that gave programs a stand-in of its own: it goes with that run.
    const QString standIn = c.needsTarget ? StandInRefusal(target) : QString();
    if (!standIn.isEmpty()) {
      MessageRequester(T(Text::GAD00229), DisplayPath(target) + Crlf + Crlf + standIn, ReqOk | ReqIconWarning);
      return;
    }
    OpenFileOperationWindow();
    // Runs only when the file operation window exists after the open.
    if (IsWindow(FileOperationWindow))
      RunFileOperation(QString::fromLatin1(c.mode), GetGadgetText(c.option), c.needsTarget ? target : QString());
    return;
  }
  // None chosen (none is at a first start and after a reset): the operation is asked for first.
  MessageRequester(T(Text::GAD00229), T(Text::TXT00550), ReqOk);
}
