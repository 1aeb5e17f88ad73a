#pragma once
// The media library (the system's libmediainfo) for the audio and video values.
//
// Steps: LoadMediaInfo at start-up (only in the first instance) loads the library, looks up its
// entry points and makes the one handle; MediaInfoOpenFile lets the handle describe a file,
// which it keeps doing until another file is opened; MediaInfoGet reads the values of that file;
// UnloadMediaInfo at shutdown ends the describers, deletes the handle and unloads the library.
// MediaInfoReadAhead hands a folder's audio and video files to the describers
// (engine/media_describers.h), which parse them in processes of their own while the rows are
// made; MediaInfoOpenFile of such a file takes its description instead of parsing it here.
//
// Owners: this module owns the library, the handle and the description in use; callers only
// name files and values.
//
// Invariants: only regular files are opened (a FIFO would hold the library); the file the values
// come from is parsed once, however many values are read; every text the library returns is
// copied at once (its buffer is reused by the next call); a failure leaves values empty. A
// description is used only for the file as it was parsed (device, inode, size, modification
// time) and only for the parameters it holds: any other parameter makes the handle parse the
// file, so the values never depend on where the file was parsed.
#include <QString>
#include <QStringList>

// Stream kinds of MediaInfoGet.
enum MediaStreamKind : int {
  MediaGeneral = 0, MediaVideo = 1, MediaAudio = 2, MediaText = 3, MediaOther = 4, MediaImage = 5, MediaMenu = 6
};

// Start-up: loads "libmediainfo.so.0" and makes the handle (with the option
// File_TestContinuousFileNames off). False when the library or the handle cannot be had.
bool LoadMediaInfo();
// Shutdown: deletes the handle and unloads the library; nothing when it was never loaded.
void UnloadMediaInfo();
// True while the library is loaded and the handle exists.
bool MediaInfoReady();

// Makes the handle describe the regular file `path`; a file it already describes (same path,
// unchanged) is not parsed again. False when the library is not ready or the file is not a
// readable regular file (values are then empty).
bool MediaInfoOpenFile(const QString& path);

// A value of the file last opened: stream kind, stream number, parameter name ("Duration",
// "Format", "BitRate/String"), information kind (1 text, the default). Empty when unknown.
QString MediaInfoGet(int streamKind, int streamNumber, const QString& parameter, int infoKind = 1);

// The files the current run opens next, in that order (a folder's audio and video entries once
// they are sorted); replaces the list given before. Nothing when the library is not ready.
void MediaInfoReadAhead(const QStringList& paths);

// Opens `path` and reads one value: the media source of the automation layer's detail columns.
QString MediaInfoDetail(const QString& path, int streamKind, int streamNumber, const QString& parameter);
