#pragma once
// The reader of DSD stream files (extension dsf): the header's channel count, sampling rate, bit
// depth and sample count, the playing time made from them, and the text frames of the ID3v2.3 tag
// the header points to. The listing reads only the playing time (for the sort by duration); the
// audio columns of these files come from the media library like those of any other audio file.
//
// Steps: the file is opened as a regular file (FIFOs, sockets and devices are refused); the 72
// header bytes are read and checked; the tag header at the metadata offset is read; the frames
// are walked one header at a time with positioned reads, and only the frames of the record are
// read whole.
//
// Invariants: no read leaves the file or the tag (a tag size is cut to the bytes the file holds
// after the tag header, a frame whose header or content would pass the tag's end ends the walk);
// nothing is written; the descriptor is closed before the call returns.
#include <QString>

#include "engine/state.h"  // DsfAudioTags

// Empties DsfAudioTags and fills it from the file `path`. 1 when the file is a regular file of at
// least 72 bytes with the "DSD " and "fmt " markers (with or without a usable tag), else 0.
int ReadDsfFile(const QString& path);
