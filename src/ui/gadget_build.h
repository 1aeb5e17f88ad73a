#pragma once
// Small makers for the catalogued gadgets of the main window and its dialogs: positions and sizes
// in layout units (scaled by ScaleFactor, each value truncated on its own), captions as given.
#include <QColor>
#include <QString>
#include <QStringList>

// Font numbers made at start-up.
constexpr int FontDefault = 1;
constexpr int FontDatePicker = 10;
constexpr int FontSegoeBold = 11;
constexpr int FontTahomaBold = 14;
constexpr int FontListing = 15;
constexpr int FontArialBold = 20;

// Layout units to pixels.
int Scaled(int units);
// The layout units a window laid out `units` long (wide or high) gives up to fit into `room`
// pixels (a large interface scale on a small screen): none where it fits, at most `most`.
int UnitsToGive(int units, int room, int most);

int MakeText(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
// A link: hand cursor, grey text, darker and underlined under the mouse.
int MakeLink(int number, int x, int y, int w, int h, const QString& text);
int MakeCheck(int number, int x, int y, int w, int h, const QString& text, bool bold = false);
int MakeOption(int number, int x, int y, int w, int h, const QString& text, bool bold = false);
// A combo box with its items; `chosen` -1 leaves no item chosen.
int MakeCombo(int number, int x, int y, int w, int h, const QStringList& items, int chosen = 0, int flags = 0);
int MakeSpin(int number, int x, int y, int w, int h, int minimum, int maximum);
int MakeButton(int number, int x, int y, int w, int h, const QString& text, int font = -1, int flags = 0);
int MakeString(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
int MakeImage(int number, int x, int y, int w, int h, int image);
// A separator: a double line without caption.
int MakeSeparator(int number, int x, int y, int w, int h);
void Tip(int gadget, const QString& text);
