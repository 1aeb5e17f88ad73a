#pragma once
#include <QString>

struct OutputOptions;

// The listing as an HTML page built from the user's template or the built-in one, written to
// options.target; from the window (noAsk 0) the page is then opened in the desktop's browser.
// True when the page was written.
bool ExportHtml(const OutputOptions& options, int noAsk);

// Texts as the page shows them: markup characters as entities, characters XML does not allow
// (control characters, a lone half of a surrogate pair) as U+FFFD.
QString EscapeHtml(const QString& text);
// A local path as a file:// address, every byte outside the unreserved characters encoded.
QString FileUrl(const QString& path);
