#pragma once
// The media library (the system's libmediainfo) for the audio and video values, asked through
// the media describers (engine/media_describers.h): this program never parses a media file
// itself, so that a damaged file can hold no listing.
//
// Steps: LoadMediaInfo at start-up (only in the first instance) finds the describer program;
// MediaInfoOpenFile makes a file the one the values come from, which it stays until another file
// is opened; MediaInfoGet reads the values of that file; UnloadMediaInfo at shutdown ends the
// describers. MediaInfoReadAhead hands a folder's audio and video files to the describers, which
// parse them while the rows are made; MediaInfoOpenFile of such a file takes its description,
// any other file is described on demand, and so is any parameter a description lacks.
//
// Owners: this module owns the description in use and the list of files the describers failed
// on; callers only name files and values.
//
// Invariants: only regular files are described (a FIFO would hold the library); the file the
// values come from is described once, however many values are read; a file a describer failed
// on (overran its time, died) gives empty values and is not asked about again while it is
// unchanged; a failure leaves values empty. A regular file no describer could be had for (none
// found, none starts, given up) is a loss of the listing, noted with why. A description is used
// only for the file as it was parsed (device, inode, size, modification time).
#include <QString>
#include <QStringList>

// Stream kinds of MediaInfoGet.
enum MediaStreamKind : int {
  MediaGeneral = 0, MediaVideo = 1, MediaAudio = 2, MediaText = 3, MediaOther = 4, MediaImage = 5, MediaMenu = 6
};

// Start-up: finds the describer program `tbu-media`. False when it is nowhere.
bool LoadMediaInfo();
// Shutdown: ends the describers; nothing when they never ran.
void UnloadMediaInfo();
// True while media values can be had: the describer program was found and the describers can
// be started (the first call starts one to learn it).
bool MediaInfoReady();
// MediaInfoReady for a listed file that wants media values: when none can be had, the regular
// file `path` is a loss of the listing (common/tool_losses.h).
bool MediaInfoReadyFor(const QString& path);

// Makes the values come from the regular file `path`; a file already chosen (same path,
// unchanged) is not described again. False when no values can be had (not ready, not a
// readable regular file, a file the library cannot read or a describer failed on).
bool MediaInfoOpenFile(const QString& path);

// A value of the file last opened: stream kind, stream number, parameter name ("Duration",
// "Format", "BitRate/String"), as text. Empty when unknown.
QString MediaInfoGet(int streamKind, int streamNumber, const QString& parameter);

// The files of folder `folder` of the current run that it opens next, in that order (a folder's
// audio and video entries once they are sorted). Replaces the list given before. Nothing when the
// describers cannot be had.
void MediaInfoReadAhead(size_t folder, const QStringList& paths);
// Audio and video files of folder `folder`, after the current one, that the describers may read
// ahead once the current folder's are given; how many more they take now.
void MediaInfoReadAheadLater(size_t folder, const QStringList& paths);
size_t MediaInfoReadAheadRoom();
// The end of a run: what was read ahead for it is let go.
void MediaInfoEndReadAhead();

// Opens `path` and reads one value: the media source of the automation layer's detail columns.
QString MediaInfoDetail(const QString& path, int streamKind, int streamNumber, const QString& parameter);
