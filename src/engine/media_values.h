#pragma once
// Texts the audio and video readers share: lengths in the listing's duration format, the
// lengths the media library and the image-metadata tool write, rates in a column's unit, and the
// length of a file for the sort by duration.
#include <QString>
#include <QtGlobal>

// Once per run: -1 for "the duration formats off", else the format chosen.
void SetDurationFormat(int format);

// A length in milliseconds (decimal text, read as a whole number) in the listing's duration
// format: "hh:mm:ss.nnn" when check box 77 is off, else the format chosen in combo box 81;
// empty for a combo without a choice. Hours do not wrap at 24 and have at least two digits; the
// minute formats count all minutes of the length.
QString FormatDuration(const QString& milliseconds);
// The same with the format given (-1 for "the duration formats off").
QString FormatDurationAs(qint64 milliseconds, int format);

// The media library's "Duration" as whole milliseconds ("1920.000000" gives "1920"); empty
// when the text holds no number.
QString WholeMilliseconds(const QString& mediaDuration);

// The image-metadata tool's tag of a file's duration.
inline constexpr char ToolDurationTag[] = "[Composite] Duration";

// The image-metadata tool's duration ("0:03:25", "2 days 1:00:00", "5.00 s", "0 s", each maybe
// followed by " (approx)") in milliseconds; -1 for any other text.
qint64 ToolDurationMs(const QString& toolText);

// A rate text of the media library or the tool ("44.1 kHz", "8 000 Hz", "1 411 kb/s",
// "36.9 Mb/s", "320 kbps"): its number with the group blanks, scaled by its unit to kHz (for a
// frequency) or kb/s (for a bit rate). False when the text holds no number; a text without a unit
// counts as kHz or kb/s.
bool RateInKilo(const QString& text, double* value);
// True when the rate text's unit is kHz or kb/s (kbps) itself.
bool RateUnitIsKilo(const QString& text);
// A number of kHz or kb/s as a column shows it: no grouping, as many decimals as it has (up to
// three), the locale's decimal character.
QString KiloRateText(double value);

// Leading whole number of a text (blanks and a sign before it); 0 when there is none.
qint64 LeadingWholeNumber(const QString& text);

// The length of the file `path` named `name` for the sort by duration: a DSF file by its own
// header, any other audio or video file by the media library's "Duration", else by the tool's
// duration. 0 when none is known.
qint64 EntryDurationMs(const QString& path, const QString& name);
// Once per run that sorts by duration: declares the tool's tag EntryDurationMs may ask.
void PrepareEntryDurations();
// True when EntryDurationMs asks the media library about a file named `name` (an audio or video
// file that has no header of its own to read), so that it can be handed to the describers ahead.
bool DurationFromMediaLibrary(const QString& name);
// True when a chosen column made of the content values of every kind of file (EXT Duration,
// EXT Format, EXT Dimension) or the property filter reads them: then the media values of every
// audio and video file are read.
bool CombinedColumnsReadMediaValues();
