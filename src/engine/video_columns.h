#pragma once
// The video branch of the listing: the VIDEO columns of video files from the media library, dates
// and GPS positions from the image-metadata tool, the recording date that AVCHD cameras write
// into their streams, and the desktop's details where the library has none; and the content
// values of a video (duration, format, standard, size, frame rate, bit rate; see ContentValues).
#include <QString>
#include <vector>

class RowCells;

// The recording date of an AVCHD stream ("2014-07-19 13:05:42") from the MDPM user data in its
// first 1,048,576 bytes: the second qualifying block when there are several. Empty when the file
// is not a regular file or holds no such block.
QString ReadAvchdRecordingDate(const QString& path);

// Once per run: which video columns are chosen.
void PrepareVideoColumns();
// True when a chosen video column asks the image-metadata tool about every video file.
bool VideoColumnsAskTool();
// True when the run reads the media values of video files: a video column, or a column or
// filter of every kind's content values (CombinedColumnsReadMediaValues).
bool VideoColumnsReadValues();
// The video branch of one file entry: the content values, then the chosen columns. Nothing at
// all when the run reads no video value, or the media library is not ready.
void FillVideoColumns(const QString& folderPath, const QString& name, const QString& extensionText,
                      RowCells& cells);

// The tracks text of the audio (stream kind 2) or text (3) streams of the file the media library
// describes now, cut to `width`: per stream its language, channels and their positions (audio),
// format, and sampling rate, bit depth and bit rate (audio), streams joined by "; ".
QString TracksText(int streamKind, int width);
