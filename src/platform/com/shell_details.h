#pragma once
// The texts of "Shell.Application"'s detail numbers for one file.
//
// Steps: stat the path (following a link); anything but a regular file answers "" without asking
// a source (a FIFO would block the tool). The row of the number (detail_table.h) names the
// image-metadata tool's tags and the media library's parameter; the first source whose value
// gives a text wins, written in the row's form. The registered sources (detail_sources.h) are the
// only readers of file contents here.
//
// Cache: each thread keeps the texts of the last file it was asked about, keyed by path, device,
// inode, size and modification time, so the next number of the same unchanged file costs one
// stat; a changed or different file drops them.
#include <QString>
#include <QStringList>

#include "platform/com/detail_table.h"

// The detail text of number `number` for the file at `path` ("" for a number without a row, a
// file that is missing or not regular, or a property no source has).
QString ShellDetailText(const QString& path, int number);
// The image-metadata tool's tags ("[XMP] Title") that detail `number` may ask about a file: its
// row's, and "[File] FileType" when the row asks some of them only of office documents or only
// of other files (the type tells them apart); a key whose number is read ends in "#" (see
// ExifToolAskOnly); none for a number without a row.
QStringList ShellDetailTags(int number);
// Forgets the cached texts of the calling thread.
void ForgetShellDetails();

// The locale's short date format ("dd.MM.yyyy"), time format (with "tt" for AM/PM) and time
// separator that DetailDateText follows, handed in by whoever reads the locale; until then, and
// for an empty one, the ISO forms.
void SetDetailDateForms(const QString& shortDateFormat, const QString& timeFormat, const QString& timeSeparator);

// The forms, for the table's rows and their tests.
// A date and time text of the tool ("1999:12:31 18:05:00", with an optional zone) or the media
// library ("UTC 2023-05-01 10:00:00", "2023-05-01") as the locale's short date with a four-digit
// year, a blank, hours and minutes (AM/PM when the locale's time has it), in local time.
QString DetailDateText(const QString& value);
// "N Stars" from a 0-5 rating, a percent rating (1-12 .. 88-100 give 1 .. 5) or a popularity
// meter ("... Rating=196 ..."); "" when unrated.
QString DetailRatingText(const QString& value, bool percent);
// "hh:mm:ss" from milliseconds (fromMilliseconds) or from the tool's duration texts ("0:03:25",
// "2.35 s (approx)", "1 days 2:03:04", "2.1 hours", "25 minutes").
QString DetailLengthText(const QString& value, bool fromMilliseconds);
// "hh:mm:ss" from a number of units of `secondsPerUnit` seconds each ("187" minutes: 60).
QString DetailNumberLengthText(const QString& value, double secondsPerUnit);
