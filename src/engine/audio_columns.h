#pragma once
// The audio branch of the listing: the AUDIO columns of audio files from the media library, with
// the image-metadata tool's duration and bit rate and the desktop's rating as fallbacks, and the
// content values of an audio file (duration, format, profile, sampling rate, bit-rate mode, bit
// rate; see ContentValues in state.h). DSF files are read here through the library as well.
#include <QString>
#include <vector>

class RowCells;

// Once per run: which audio columns are chosen.
void PrepareAudioColumns();
// True when a chosen audio column asks the image-metadata tool about every audio file.
bool AudioColumnsAskTool();
// True when the run reads the media values of audio files: an audio column, or a column or
// filter of every kind's content values (CombinedColumnsReadMediaValues).
bool AudioColumnsReadValues();
// The audio branch of one file entry: the content values, then the chosen columns. Nothing at
// all when the run reads no audio value, or the media library is not ready.
void FillAudioColumns(const QString& folderPath, const QString& name, RowCells& cells);

// The sampling-rate and bit-rate cells of a rate text, in kHz and kb/s: the text's number when
// its unit is kHz or kb/s, else `numeric` (the library's plain value in Hz or b/s) scaled to the
// column's unit (the text's own number scaled when `numeric` is not a number); empty for an
// empty rate text.
QString SamplingRateCell(const QString& rateText, const QString& numericHz);
QString BitRateCell(const QString& rateText, const QString& numericBitsPerSecond);
