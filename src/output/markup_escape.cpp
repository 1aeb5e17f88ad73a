/*
 * Works in one pass over the text that XmlSafeText gives back, so the U+FFFD put in for a
 * disallowed character is never escaped again; only the apostrophe and the no-break space depend
 * on `markup`.
 */
#include "output/markup_escape.h"

#include "base/formatting.h"

QString EscapeMarkup(const QString& text, Markup markup) {
  const QString safe = XmlSafeText(text);
  const bool html = markup == Markup::Html;
  QString out;
  out.reserve(safe.size() + 16);
  for (const QChar c : safe) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += html ? QLatin1String("&#39;") : QLatin1String("&apos;"); break;
      case 0xA0:
        if (html) out += QLatin1String("&nbsp;");
        else out += c;
        break;
      default: out += c; break;
    }
  }
  return out;
}
