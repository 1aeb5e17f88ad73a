// Right-to-left text in visual order. A PDF string is drawn from left to right as it stands, so a
// Hebrew or Arabic name must be put in the order of its glyphs on the page first, as a line of
// text on screen or on the printed page shows it.
#include <fribidi.h>

#include <QChar>
#include <QList>
#include <vector>

#include "pdf/pdf_internal.h"

namespace {
bool HasRightToLeft(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
        return true;
      default:
        break;
    }
  }
  return false;
}
}  // namespace

bool PdfVisualOrder(QStringView text, QString& visual) {
  if (!HasRightToLeft(text)) return false;
  const QList<uint> ucs4 = text.toUcs4();
  const auto length = FriBidiStrIndex(ucs4.size());
  std::vector<FriBidiChar> chars(ucs4.begin(), ucs4.end());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;  // from the first strong character
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
    return false;
  fribidi_shape_mirroring(levels.data(), length, chars.data());
  // Marks stay after the letter they belong to, so that they are drawn over it.
  if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), length, 0, direction, levels.data(), chars.data(),
                           nullptr) == 0)
    return false;
  visual = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.data()), qsizetype(chars.size()));
  return true;
}
