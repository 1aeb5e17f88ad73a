#pragma once
#include <QString>
// What the buttons and links of the output and file-operation pages do before an output runs:
// the file dialogs and how they complete a name, the small inputs, the HTML template editor.

void PdfButtonClicked();
void HtmlButtonClicked();
void SaveAsFileClicked();
void ChooseEditorClicked();
void ColumnSeparatorClicked();
// The office buttons (Word 34, Writer 36, Excel 35, Calc 37).
void OfficeButtonClicked(int gadget);
// Notes shown when the options "delete" (274) and "replicate" (277) are clicked.
void FileOperationOptionClicked(int gadget);
void ChooseTargetFolderClicked();
// Printer preferences (135): the desktop's printer settings for the default printer, else the
// page set-up of that printer for the next print job.
void PrinterPreferencesClicked();
// One text file per listed file (155): the note and question, the folder, then the output.
void TextPerFileClicked();
// Option 273 (recycle): the note with the trash capacities of the volumes.
void RecycleOptionClicked();
// The file operation's start button (284): checks, then window 3 and the operation.
void StartFileOperationClicked();

// The HTML template editor, window 2.
void OpenHtmlTemplateEditor();
void SaveHtmlTemplateEditor();
void CloseHtmlTemplateEditor();
void RestoreDefaultHtmlTemplate();

// The name with ".ext" appended unless its extension, lower-cased, is `extension` already.
QString WithExtension(const QString& name, const QString& extension);
