#pragma once
// The one escape of texts put into markup: the HTML page and the XML folder list share it.
#include <QString>

enum class Markup {
  Html,  // the apostrophe as "&#39;" (older browsers know no "&apos;"), a no-break space as "&nbsp;"
  Xml,   // the apostrophe as "&apos;", a no-break space as it is
};

// `text` with "&", "<", ">", '"' and the apostrophe as entities; what XML 1.0 does not allow
// (control characters, a lone half of a surrogate pair) becomes U+FFFD, which shows that
// something stood there.
QString EscapeMarkup(const QString& text, Markup markup);
