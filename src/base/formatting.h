#pragma once
#include <QChar>
#include <QString>
#include <QtGlobal>

// Small text functions shared by the listing engine and the outputs: numbers with the user's
// decimal and thousands characters and back, a number test for spreadsheets, cutting values to a
// column width with the mark "»", a mask formatter, escapes and byte-order swaps.

// Menu item 18: when set, texts are never cut. The main window keeps it in step with the item's
// check mark.
extern bool NoStringEllipsis;
// Check box 78 (own number format on) and combo box 79 (index into NumberSeparators). The main
// window keeps them in step with the two gadgets.
extern bool NumberFormatOn;
extern int NumberFormatIndex;

// value as fixed-point text with `decimals` digits (0 to 512), grouped by threes, with the chosen
// number format's characters or else the locale's; "+Infinity", "-Infinity" and "NaN" for those.
QString FormatNumberLocalized(double value, int decimals);
// The same text for value / 2^shift (shift 0 to 40, decimals 0 to 2) made with integers: the
// listing's sizes in bytes, KiB, MiB and GiB, exact to the last digit for every size (a double
// holds only 53 bits).
QString FormatBinaryFractionLocalized(qint64 value, int shift, int decimals);
// Whole numbers beyond 64 bits: sums of file sizes, which no number of files can make wrap.
using WideCount = unsigned __int128;
QString FormatWideFractionLocalized(WideCount value, int shift, int decimals);
// The decimal and thousands texts in force (the chosen number format's, else the locale's).
struct NumberMarks {
  QString decimal, thousands;
};
NumberMarks CurrentNumberMarks();
// The units of FormatWideFractionLocalized (shift 0 to 40, decimals 0 to 2) with `marks`, written
// at `out`, which has room for WideFractionRoom(marks) units; returns the end of the text.
inline size_t WideFractionRoom(const NumberMarks& marks) {
  // 39 digits, two decimals, a thousands mark between every three of the whole part.
  return 41 + 13 * size_t(marks.thousands.size()) + size_t(marks.decimal.size());
}
char16_t* WriteWideFraction(WideCount value, int shift, int decimals, const NumberMarks& marks, char16_t* out);
// The decimal digits of a wide count, no grouping: for files that need the plain number.
QString WholeNumberText(WideCount value);
// False when the decimal or thousands text in force holds a TAB, CR, LF or a kept byte, so that
// a number's text would need the cell rules.
bool NumberSeparatorsPlain();
// Every "." replaced by the locale's decimal character (unchanged when that is ".").
QString LocalizeDecimalPoint(const QString& text);
// The inverse of the display form for spreadsheets: thousands characters removed, the decimal
// character turned into ".".
QString NormalizeNumberText(const QString& text);
// 0 not a number, 1 integer, 2 number with decimals; groups after the first have three digits.
int ClassifyNumberText(const QString& text, QChar decimal, QChar group);
// What a spreadsheet cell makes of a number column's value once NormalizeNumberText has made it
// plain: a number (whole or with decimals), a text that is no number, or a number that a double
// would change (a whole number from 2^53 up, more digits than a double keeps), which the cell
// holds as its text so that it shows what the listing shows.
enum class SheetNumber { Text, Integer, Decimal, BeyondDouble };
SheetNumber ClassifySheetNumber(QStringView normalized);
// text cut to at most `maxLength` characters, the last of them "»" when it was cut.
QString CutText(const QString& text, int maxLength);
// One line of text (CR removed, LF as blank, trimmed, double quotes replaced), cut behind the last
// blank that fits, followed by "»".
QString CutTextAtWord(const QString& text, int maxLength, QChar quoteReplacement);
// value written into a mask of "#" (digit or blank) and "0" (digit or zero) placeholders; a mask
// starting ">$" takes hexadecimal digits, ">%" binary digits.
QString FormatNumberByMask(const QString& mask, qint64 value);
QString ReverseText(const QString& text);
int MinOf(int a, int b);
// The two decimal digits of a BCD byte; two blanks for a byte of 160 and more.
QString BcdByteText(quint8 b);
// "%", "#" and blank escaped for a link target.
QString EscapeLink(const QString& link);
// "$" and "'" as "$0024" and "$0027", for a quoted argument of an automation command string.
QString EscapeForComate(const QString& text);
// The text with every character XML 1.0 does not allow (control characters but TAB, CR and LF, a
// lone half of a surrogate pair, U+FFFE and U+FFFF) as U+FFFD, which shows that something stood
// there: documents stored as XML (our HTML and XML files, the office's) cannot hold them, and
// the office drops a whole paragraph that has one. The text itself when it has none.
QString XmlSafeText(const QString& text);
qint16 Swap16(quint16 v);
quint32 Swap32(quint32 v);

// A number as files need it: "." as decimal point, no grouping, whatever the locale.
QString PlainNumberText(double value, int decimals);
QString PlainNumberText(qint64 value);
// A whole number as typed: leading blanks and tabs skipped, an optional sign, then decimal
// digits, or hexadecimal digits after "$", or binary digits after "%"; reading stops at the first
// other character; no digits give 0. Held to the 64-bit range.
qint64 ParseWholeNumber(const QString& text);
