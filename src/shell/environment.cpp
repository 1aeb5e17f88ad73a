#include "shell/environment.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "common/embedded.h"
#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/keystore.h"
#include "shell/state.h"
#include "shell/text_table.h"

int WindowsVersionCode = 0;
QString LocaleDateSeparator, LocaleShortDateFormat, LocaleTimeSeparator, LocaleTimeFormat;
QString LocaleDecimalSeparator, LocaleThousandsSeparator;
QString LocaleDateMask;
float GuiScaleFactor = 1.0f;
float FontScale = 1.0f;
float ScaleFactor = 1.0f;
QColor ListMarkBackColour, ListMarkTextColour, ButtonFaceColour;
QCursor ArrowCursor, WaitCursor, StartCursor;
bool CursorsLoaded = false;

int OsVersionCode(const QString& versionText) {
  static const struct { const char* text; int code; } table[] = {
      {"1.0.0", 5},  {"1.1.0", 8},  {"1.9.0", 9},  {"2.3.0", 35}, {"2.4.0", 40},
      {"2.5.0", 50}, {"2.5.1", 51}, {"2.5.3", 53}, {"2.6.0", 60}, {"2.6.1", 70},
      {"2.6.2", 80}, {"2.6.3", 81}, {"2.10.0", 100},
  };
  for (const auto& row : table)
    if (versionText == QLatin1String(row.text)) return row.code;
  return 999;
}

int RefineVersionCode(int code, int buildNumber) {
  if (code != 100) return code;
  if (buildNumber >= 26100) return 106;
  if (buildNumber >= 17763) return 104;  // 17763 to 26099
  if (buildNumber >= 17134) return 103;
  if (buildNumber >= 16299) return 102;
  if (buildNumber >= 15063) return 101;
  return 100;
}

QColor BlendColour(const QColor& colour1, const QColor& colour2, int weight) {
  auto mix = [weight](int a, int b) { return (b * weight + a * (256 - weight)) / 256; };
  return QColor(mix(colour1.red(), colour2.red()), mix(colour1.green(), colour2.green()),
                mix(colour1.blue(), colour2.blue()));
}

namespace {
// Replaces the first occurrence of `what` (ignoring case) by `by`.
void ReplaceFirst(QString& s, const QString& what, const QString& by) {
  qsizetype at = s.indexOf(what, 0, Qt::CaseInsensitive);
  if (at >= 0) s.replace(at, what.size(), by);
}
}  // namespace

QString MakeLocaleDateMask(const QString& shortDateFormat) {
  QString m = shortDateFormat;
  ReplaceFirst(m, QStringLiteral("dd"), QStringLiteral("d"));
  ReplaceFirst(m, QStringLiteral("mm"), QStringLiteral("m"));
  ReplaceFirst(m, QStringLiteral("d"), QStringLiteral("%dd"));
  // The first "m" after the day token: "%dd" holds no "m", so a plain search is safe.
  ReplaceFirst(m, QStringLiteral("m"), QStringLiteral("%mm"));
  m.replace(u'Y', u'y');
  ReplaceFirst(m, QStringLiteral("yy"), QStringLiteral("%yy"));
  return m;
}

QString ToLocaleTimeFormat(const QString& qtTimeFormat) {
  QString f = qtTimeFormat;
  // Qt writes the AM/PM designator as "AP", "ap" or "A"/"a"; the form used here is "tt".
  for (const char* token : {"AP", "ap", "Ap", "aP"}) f.replace(QLatin1String(token), QStringLiteral("tt"));
  if (!f.contains(QLatin1String("tt"))) {
    qsizetype a = f.indexOf(u'A');
    if (a < 0) a = f.indexOf(u'a');
    if (a >= 0) f.replace(a, 1, QStringLiteral("tt"));
  }
  return f;
}

float ParseGuiScaleFactor(const QString& text) {
  const QByteArray b = text.trimmed().toLatin1();
  float value = 0.0f;
  auto [end, ec] = std::from_chars(b.constData(), b.constData() + b.size(), value);
  if (ec != std::errc() || end == b.constData() || !std::isfinite(value) || value <= 1.0f || value > 8.0f)
    return 1.0f;
  return value;
}

QString FormatGuiScaleFactor(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 2);
  if (ec != std::errc()) return QStringLiteral("1.00");
  return QString::fromLatin1(buffer, end - buffer);
}

void ReadLocaleValues() { ReadLocaleValuesOf(QLocale::system()); }

void ReadLocaleValuesOf(const QLocale& locale) {
  // The C locale (LANG=C.UTF-8, LC_ALL=C) has no date form meant for people: its "d MMM yyyy"
  // spells the month in English. Its dates are written in the ISO form instead.
  LocaleShortDateFormat =
      locale.language() == QLocale::C ? QStringLiteral("yyyy-MM-dd") : locale.dateFormat(QLocale::ShortFormat);
  // The date separator is the first non-letter character of the format.
  LocaleDateSeparator.clear();
  for (QChar c : LocaleShortDateFormat)
    if (!c.isLetter()) { LocaleDateSeparator = c; break; }
  LocaleTimeFormat = ToLocaleTimeFormat(locale.timeFormat(QLocale::LongFormat));
  // The time separator is the character after the hours ("HH:mm", "t HH:mm:ss", "H.mm"); where a
  // word follows them (Korean "h시 m분"), ":".
  LocaleTimeSeparator = QStringLiteral(":");
  const qsizetype hours = LocaleTimeFormat.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (hours >= 0) {
    qsizetype after = hours;
    while (after < LocaleTimeFormat.size() && (LocaleTimeFormat[after] == u'h' || LocaleTimeFormat[after] == u'H')) ++after;
    if (after < LocaleTimeFormat.size() && !LocaleTimeFormat[after].isLetter() && LocaleTimeFormat[after] != u'\'')
      LocaleTimeSeparator = LocaleTimeFormat[after];
  }
  LocaleDecimalSeparator = locale.decimalPoint();
  LocaleThousandsSeparator = locale.groupSeparator();
  LocaleDateMask = MakeLocaleDateMask(LocaleShortDateFormat);
}

void ReadScaleFactors() {
  GuiScaleFactor = 1.0f;
  QString stored;
  if (KeyStoreReadString(RootKey::CurrentUser, Txt(QStringLiteral("Registry_Subkey")), QStringLiteral("GuiScaleFactor"), &stored))
    GuiScaleFactor = ParseGuiScaleFactor(stored);
  // The toolkit already draws at the screen's density; only the user's own factor is applied.
  FontScale = 1.0f;
  ScaleFactor = 1.0f;
  if (GuiScaleFactor > 1.0f) {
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
  LoadFont(10, FontObject(1).family(), size(8), FontNormal);
  LoadFont(11, QStringLiteral("Segoe UI"), size(9), FontBold);
  LoadFont(14, QStringLiteral("Tahoma"), size(8), FontBold);
  LoadFont(15, QStringLiteral("Consolas"), double(int(9.0f * FontScale)), FontNormal);
  LoadFont(20, QStringLiteral("Arial"), size(8), FontBold);
}

void LoadProgramColours() {
  const QPalette palette = QGuiApplication::palette();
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
    if (!CatchImage(n, EmbeddedData(name))) {
      all = false;
      continue;
    }
    if (ScaleFactor > 1.0f && (n <= 5 || n == 20))
      ResizeImage(n, int(float(ImageWidth(n)) * ScaleFactor), int(float(ImageHeight(n)) * ScaleFactor), true);
  }
  return all;
}

void LoadCursors() {
  // The toolkit's own cursor shapes are always there.
  ArrowCursor = QCursor(Qt::ArrowCursor);
  WaitCursor = QCursor(Qt::WaitCursor);
  StartCursor = QCursor(Qt::BusyCursor);
  CursorsLoaded = true;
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
  ListCharWidth = double(int(FontScale * 7.0f));
  ListRowHeight = int(FontScale * 14.0f);
}
