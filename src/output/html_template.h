#pragma once
#include <QString>

// The HTML template of the HTML output: the user's file in AppDataDir and the built-in default.
extern QString HtmlTemplateText;     // the user's template as last read or saved
extern QString DefaultHtmlTemplate;  // the built-in one (begins with U+FEFF)
extern int StylesheetVersion;        // 1 once the user's file was written or brought into form

// AppDataDir + the template's file name.
QString HtmlTemplateFile();
// Start-up: writes the built-in template when the user has none, reads the user's, and once per
// user wraps a bare style sheet (no TABLE marker) into a whole page. Without `save` (a batch run,
// which keeps no settings) the same template is made in memory only and nothing is written.
void PrepareHtmlTemplate(bool save = true);
// Saves `text` as the user's template (UTF-8 without byte-order mark, put in place whole); false,
// with the reason in `why`, when it could not be written.
bool SaveHtmlTemplate(const QString& text, QString* why = nullptr);
