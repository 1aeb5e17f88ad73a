/*
 * Reads the user's scale factor from the key store and derives the font and image scales from it.
 * SetupEnvironment then loads the numbered fonts, palette colours, embedded images and cursors in
 * a fixed order. ReadScaleFactors must run before the fonts and images, because they read
 * FontScale and ScaleFactor.
 */
#include "ui/environment.h"

#include <QGuiApplication>
#include <QPalette>
#include <charconv>
#include <cmath>

#include "base/state.h"
#include "base/text_table.h"
#include "common/embedded.h"
#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/long_loop.h"
#include "platform/keystore.h"

// 1.0 means no user factor; ParseGuiScaleFactor returns either 1.0 or a value above 1.0.
float GuiScaleFactor = 1.0f;
float FontScale = 1.0f;
float ScaleFactor = 1.0f;
QColor ListMarkBackColour, ListMarkTextColour, ButtonFaceColour;
QColor BlendColour(const QColor& colour1, const QColor& colour2, int weight) {
  // Example: weight 199 with a = 0 and b = 255 gives 255 × 199 / 256 = 198, about 78% of colour2.
  auto mix = [weight](int a, int b) { return (b * weight + a * (256 - weight)) / 256; };
  return QColor(mix(colour1.red(), colour2.red()), mix(colour1.green(), colour2.green()),
                mix(colour1.blue(), colour2.blue()));
}

float ParseGuiScaleFactor(const QString& text) {
  const QByteArray b = text.trimmed().toLatin1();
  float value = 0.0f;
  // from_chars ignores the locale, so only "." is a decimal point. Text after the number is
  // ignored, and text with no number at the start fails.
  auto [end, ec] = std::from_chars(b.constData(), b.constData() + b.size(), value);
  // Values up to 1.0, above 8.0, infinite or unreadable all fall back to 1.0.
  if (ec != std::errc() || end == b.constData() || !std::isfinite(value) || value <= 1.0f || value > 8.0f)
    return 1.0f;
  return value;
}

QString FormatGuiScaleFactor(float value) {
  char buffer[32];
  // Example: 1.5 gives "1.50".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 2);
  if (ec != std::errc()) return QStringLiteral("1.00");
  return QString::fromLatin1(buffer, end - buffer);
}

void ReadScaleFactors() {
  GuiScaleFactor = 1.0f;
  QString stored;
  if (KeyStoreReadString(RootKey::CurrentUser, T(Text::Registry_Subkey), QStringLiteral("GuiScaleFactor"), &stored))
    GuiScaleFactor = ParseGuiScaleFactor(stored);
  // The toolkit already draws at the screen's density; only the user's own factor is applied.
  FontScale = 1.0f;
  ScaleFactor = 1.0f;
  if (GuiScaleFactor > 1.0f) {
    // Example: GuiScaleFactor 1.5 gives FontScale 1.6 and ScaleFactor 1.5.
    FontScale *= GuiScaleFactor + 0.1f;
    ScaleFactor *= GuiScaleFactor;
  }
}

void LoadProgramFonts(double interfaceFactor) {
  // The listing's font keeps its size: it is no caption of the catalogue.
  auto size = [interfaceFactor](int points) { return double(int(float(points) * FontScale)) * interfaceFactor; };
  if (!LoadFont(1, QStringLiteral("Tahoma"), size(8), FontNormal))
    LoadFont(1, QStringLiteral("MS Sans Serif"), size(8), FontNormal);
  SetGadgetFont(1);
  // Font 10 takes font 1's family, whichever of the two was loaded.
  LoadFont(10, FontObject(1).family(), size(8), FontNormal);
  LoadFont(11, QStringLiteral("Segoe UI"), size(9), FontBold);
  LoadFont(14, QStringLiteral("Tahoma"), size(8), FontBold);
  // Example: 9 × 1.6 = 14.4 gives 14 points, which interfaceFactor does not change.
  LoadFont(15, QStringLiteral("Consolas"), double(int(9.0f * FontScale)), FontNormal);
  LoadFont(20, QStringLiteral("Arial"), size(8), FontBold);
}

void LoadProgramColours() {
  const QPalette palette = QGuiApplication::palette();
  // 199/256 of HighlightedText blended over Highlight.
  ListMarkBackColour = BlendColour(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText), 199);
  ListMarkTextColour = palette.color(QPalette::WindowText);
  ButtonFaceColour = palette.color(QPalette::Button);
}

bool LoadEmbeddedImages() {
  static const int numbers[] = {0,  1,  2,  3,  4,  5,  10, 11, 12,  13,  14,  15,  16,  17,  20,
                                21, 23, 24, 101, 102, 103, 104, 105, 110, 111};
  bool all = true;
  for (int n : numbers) {
    const std::string name = "images/image" + std::to_string(n) + ".png";
    // An image that cannot be read makes the result false, but the rest are still loaded.
    if (!CatchImage(n, EmbeddedData(name))) {
      all = false;
      continue;
    }
    // Only images 0 to 5 and 20 are enlarged, and only when a user factor is set.
    if (ScaleFactor > 1.0f && (n <= 5 || n == 20))
      ResizeImage(n, int(float(ImageWidth(n)) * ScaleFactor), int(float(ImageHeight(n)) * ScaleFactor), true);
  }
  return all;
}

void SetupEnvironment() {
  // Shell-property detail numbers are chosen by this code; the mapping of those details here
  // follows the newest table, so the code is fixed.
  WindowsVersionCode = 104;
  ReadLocaleValues();
  ReadScaleFactors();
  LoadProgramFonts();
  LoadProgramColours();
  LoadEmbeddedImages();
  LoadCursors();
  // Example: FontScale 1.6 gives a character width of 11 and a row height of 22.
  ListCharWidth = double(int(FontScale * 7.0f));
  ListRowHeight = int(FontScale * 14.0f);
}
