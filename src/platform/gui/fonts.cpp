/*
 * Keeps a process-wide table of fonts by number, built from face names that MapFontFace turns into
 * families installed here. MapFontFace tries a fixed replacement family first and otherwise asks
 * fontconfig for its match to a generic pattern. LoadFont fills the table; IsFont, FontObject and
 * FreeFont read or drop entries. SetGadgetFont copies one entry into a separate default that
 * GadgetFont returns until FreeAllFonts resets both.
 */
#include "platform/gui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <map>

namespace {
// Font number to font; loading a number that already exists replaces its entry.
std::map<int, QFont> fonts;
QFont gadgetFont;
// Tells a gadget font that was set apart from none; FreeAllFonts clears it together with the
// table.
bool gadgetFontSet = false;

// The family fontconfig offers for a pattern such as "monospace:spacing=mono", or empty.
QString FontconfigFamily(const char* pattern) {
  QString family;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!pat) return family;
  // The config and default substitutions fill the pattern with the system's preferences, which
  // fontconfig needs before FcFontMatch.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcChar8* name = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    family = QString::fromUtf8(reinterpret_cast<const char*>(name));
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return family;
}

bool FamilyInstalled(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}
}  // namespace

QString MapFontFace(const QString& face) {
  const QString f = face.trimmed().toLower();
  if (f == u"tahoma" || f == u"segoe ui" || f == u"ms sans serif") {
    if (FamilyInstalled(QStringLiteral("DejaVu Sans"))) return QStringLiteral("DejaVu Sans");
    return FontconfigFamily("sans-serif");
  }
  if (f == u"consolas") {
    if (FamilyInstalled(QStringLiteral("DejaVu Sans Mono"))) return QStringLiteral("DejaVu Sans Mono");
    return FontconfigFamily("monospace:spacing=mono:fontformat=TrueType");
  }
  if (f == u"arial") {
    if (FamilyInstalled(QStringLiteral("Liberation Sans"))) return QStringLiteral("Liberation Sans");
    return FontconfigFamily("sans-serif");
  }
  return face;
}

bool LoadFont(int number, const QString& face, double points, int flags) {
  const QString family = MapFontFace(face);
  // Any other face passes through MapFontFace unchanged, so it loads only if that family is itself
  // installed; an empty fontconfig answer also fails here.
  if (family.isEmpty() || !FamilyInstalled(family)) return false;
  QFont font(family);
  // A size of zero or below becomes 1 point, so LoadFont(3, "Arial", 0, FontBold) gives a bold
  // 1-point font.
  font.setPointSizeF(points > 0 ? points : 1.0);
  font.setBold(flags & FontBold);
  font.setItalic(flags & FontItalic);
  font.setStyleHint(face.compare(u"Consolas", Qt::CaseInsensitive) == 0 ? QFont::Monospace : QFont::SansSerif);
  fonts[number] = font;
  return true;
}

bool IsFont(int number) { return fonts.count(number) > 0; }

QFont FontObject(int number) {
  auto it = fonts.find(number);
  return it == fonts.end() ? QFont() : it->second;
}

void FreeFont(int number) { fonts.erase(number); }

void FreeAllFonts() {
  fonts.clear();
  gadgetFont = QFont();
  gadgetFontSet = false;
}

void SetGadgetFont(int number) {
  // Copies the font as it is now, so a later LoadFont of the same number leaves the gadget font as
  // it was; a number never made gives a default font.
  gadgetFont = FontObject(number);
  gadgetFontSet = true;
}

QFont GadgetFont() { return gadgetFontSet ? gadgetFont : QFont(); }
