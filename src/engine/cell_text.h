#pragma once
// The text forms the column families and the sum rows share: right-aligned numbers, the
// listing's dates and times, extensions, attribute letters, sizes. Nothing here reads a file or
// knows a column: the families below it and the sums above it take these texts.
#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "base/dates.h"
#include "base/formatting.h"

class RowCells;

// The mark a text cut at a word boundary ends with.
constexpr QChar CutMark(0x00B4);

// Padded on the left with blanks to `width`; a longer text is cut to it, but a number never is
// (IsNumberText): its field widens, so no digit is lost.
QString RightAligned(const QString& text, int width);
// Digits with grouping, decimal and sign characters, optionally followed by a blank and one unit
// word ("1,099,511,627,776", "10,240.00 GiB", "-0.5"); at most LongestNumberText characters, more
// than any number a column writes (a 128-bit sum with its separators and unit), so a damaged
// file's endless digits are cut as any text.
constexpr qsizetype LongestNumberText = 64;
bool IsNumberText(const QString& text);

QString ListingDateText(date64 d);  // empty for a date that could not be read
QString ListingTimeText(date64 d);
// The same texts, and those below, written straight into a cell of the row being made.
void PutListingDate(RowCells& cells, int position, date64 d);
void PutListingTime(RowCells& cells, int position, date64 d);
// As RightAligned(text, width).
void PutRightAligned(RowCells& cells, int position, QStringView text, int width);
void PutRightAlignedNumber(RowCells& cells, int position, quint64 value, int width);
// As RightAligned(BinarySizeText(bytes, shift) + unit, width) for a size of 0 or more, with the
// number marks of the run (read once for its rows).
void PutBinarySize(RowCells& cells, int position, qint64 bytes, int shift, const NumberMarks& marks, int width,
                   QStringView unit = {});
// A time of day (midnight included) in the listing's time format: its twelve-hour mask when it
// has one, else its time mask.
QString ClockTimeText(date64 d);
// False when a date or time mask holds a TAB, a line break or an undecodable byte, characters
// that need the cell rules of the list table.
bool MaskIsPlain(const QString& mask);

// The extension as the name columns take it: after the last dot, empty when it holds a blank.
QString ColumnExtension(const QString& name);
// The attribute letters ("DARHSCETPLOI" order) and the availability word of attribute bits.
QString AttributeLetters(quint32 attributes);
QString AvailabilityText(quint32 attributes);
// Sizes as the columns show them: whole bytes (shift 0), or KiB, MiB and GiB (shift 10, 20, 30)
// with two decimals.
QString BinarySizeText(qint64 bytes, int shift);
// Size in the automatic unit ("1,023 Bytes", "1.00 KiB", ...).
QString AutoSizeText(qint64 size);

// Several values of one tag: "; " and then every other ";" become ", ".
QString ListText(QString value);
// True when the text holds a digit other than 0 (a date of all zeros is no date).
bool HasNonZeroDigit(const QString& text);
