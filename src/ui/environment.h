#pragma once
#include <QColor>
#include <QString>

#include "base/system_values.h"

// What the program learns about its system at start-up and how large it draws; the locale half
// (the forms texts follow) is base/system_values.h.
extern float GuiScaleFactor;
extern float FontScale;
extern float ScaleFactor;
extern QColor ListMarkBackColour, ListMarkTextColour, ButtonFaceColour;

// Each of red, green and blue: (colour2 × weight + colour1 × (256 − weight)) / 256, integer.
QColor BlendColour(const QColor& colour1, const QColor& colour2, int weight);
// GuiScaleFactor as the key store keeps it: a "." decimal number, taken only above 1.0.
float ParseGuiScaleFactor(const QString& text);
// The registry text of GuiScaleFactor: two decimals, "." as decimal point.
QString FormatGuiScaleFactor(float value);

// Steps of the start-up that read the system: version, locale, scale, fonts, colours, images,
// cursors and the start values of the listing metrics.
void SetupEnvironment();
void ReadScaleFactors();
// The program's numbered fonts; the sizes of the interface fonts (all but the listing's) times
// `interfaceFactor`, which the main window chooses so that its texts fit (FitInterfaceFonts).
void LoadProgramFonts(double interfaceFactor = 1.0);
void LoadProgramColours();
bool LoadEmbeddedImages();
