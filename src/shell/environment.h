#pragma once
#include <QColor>
#include <QCursor>
#include <QLocale>
#include <QString>

// What the program learns about its system at start-up and how large it draws.
extern int WindowsVersionCode;  // the version table's code; fixed here (see SetupEnvironment)
extern QString LocaleDateSeparator, LocaleShortDateFormat, LocaleTimeSeparator, LocaleTimeFormat;
extern QString LocaleDecimalSeparator, LocaleThousandsSeparator;
extern QString LocaleDateMask;
extern float GuiScaleFactor;
extern float FontScale;
extern float ScaleFactor;
extern QColor ListMarkBackColour, ListMarkTextColour, ButtonFaceColour;
extern QCursor ArrowCursor, WaitCursor, StartCursor;
extern bool CursorsLoaded;

// Version code of a "platform.major.minor" text; 999 for an unknown one.
int OsVersionCode(const QString& versionText);
// Code 100 refined by the build number.
int RefineVersionCode(int code, int buildNumber);
// Each of red, green and blue: (colour2 × weight + colour1 × (256 − weight)) / 256, integer.
QColor BlendColour(const QColor& colour1, const QColor& colour2, int weight);
// A date-library mask from a short-date format such as "dd.MM.yyyy".
QString MakeLocaleDateMask(const QString& shortDateFormat);
// The locale's time format in the form with "tt" for the AM/PM designator.
QString ToLocaleTimeFormat(const QString& qtTimeFormat);
// GuiScaleFactor as the key store keeps it: a "." decimal number, taken only above 1.0.
float ParseGuiScaleFactor(const QString& text);
// The registry text of GuiScaleFactor: two decimals, "." as decimal point.
QString FormatGuiScaleFactor(float value);

// Steps of the start-up that read the system: version, locale, scale, fonts, colours, images,
// cursors and the start values of the listing metrics.
void SetupEnvironment();
void ReadLocaleValues();
// The same from a given locale (tests that need a particular one).
void ReadLocaleValuesOf(const QLocale& locale);
void ReadScaleFactors();
void LoadProgramFonts();
void LoadProgramColours();
bool LoadEmbeddedImages();
void LoadCursors();
