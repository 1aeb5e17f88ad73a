#pragma once
#include <QFont>
#include <QString>

// Fonts as numbered objects.
enum FontFlags : int { FontNormal = 0, FontBold = 1, FontItalic = 2 };

// The family this system uses for a face name the program asks for: the sans faces of the other
// platform become the system sans, "Consolas" a monospaced TrueType face, "Arial" Liberation Sans.
QString MapFontFace(const QString& face);
// Makes font `number` from a face, a size in points and flags; false when no such face exists
// (the mapped family must really be installed).
bool LoadFont(int number, const QString& face, double points, int flags);
bool IsFont(int number);
// The font object; a default font when `number` was never made.
QFont FontObject(int number);
void FreeFont(int number);
void FreeAllFonts();
// The default font of every gadget made afterwards.
void SetGadgetFont(int number);
QFont GadgetFont();
