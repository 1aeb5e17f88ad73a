#pragma once
// The HTML reader of the document block: the title of a page from its first 1,536 characters.
#include <QString>
#include <string_view>

// The title of a page from the start of its file (`head`, as many bytes as were read: up to 4 ×
// 1,536). The first 1,536 bytes decide the decoding: UTF-8 when they are well-formed UTF-8 up to
// their last complete character, else Windows-1252; then the first 1,536 characters are searched
// for the first TITLE element, whose tags are removed. Empty when there is none.
QString HtmlTitleOf(std::string_view head);
// The same for a regular file; empty for anything else.
QString ReadHtmlTitle(const QString& path);
