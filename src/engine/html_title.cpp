#include "engine/html_title.h"

#include <QRegularExpression>
#include <string>

#include "common/file_read.h"
#include "engine/utf8_check.h"

namespace {

constexpr size_t TitleWindow = 1536;

// Where a sequence cut by the end of the window starts, so the test ends at the last complete
// character (a page whose byte 1,536 falls inside a character is still UTF-8).
size_t CompleteLength(std::string_view bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (b < 0x80) return n;            // a plain byte ends the window
    int length = 0;
    for (unsigned char mask = 0x80; mask && (b & mask); mask >>= 1) ++length;
    // Only a lead of two to four bytes starts a character that the window may have cut.
    return length >= 2 && length <= 4 && length > int(back) ? n - back : n;
  }
  return n;
}

}  // namespace

QString HtmlTitleOf(std::string_view head) {
  const std::string_view window = head.substr(0, TitleWindow);
  std::string tested(window.substr(0, CompleteLength(window)));
  QString text;
  if (IsValidUtf8(tested.c_str())) {
    // The first 1,536 characters, each counted once even when it takes two UTF-16 units.
    text = QString::fromUtf8(head.data(), qsizetype(head.size()));
    qsizetype units = 0;
    for (size_t characters = 0; units < text.size() && characters < TitleWindow; ++characters)
      units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    text.truncate(units);
  } else text = DecodeWindows1252(window.data(), window.size());
  if (text.isEmpty()) return QString();

  static const QRegularExpression title(QStringLiteral("<TITLE\\b[^>]*>(.*?)</TITLE>"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression tags(QStringLiteral("</?TITLE\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = title.match(text);
  if (!m.hasMatch()) return QString();
  return m.captured(0).remove(tags);
}

QString ReadHtmlTitle(const QString& path) {
  std::string head;
  // A UTF-8 page's first 1,536 characters take at most four bytes each.
  if (!ReadRegularFile(path, TitleWindow * 4, &head)) return QString();
  return HtmlTitleOf(head);
}
