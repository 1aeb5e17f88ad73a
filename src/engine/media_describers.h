#pragma once
// Media describers: a few `tbu-media` children (our own program over the media library, one
// thread each) describe a folder's audio and video files ahead of the rows, in parallel, while
// the listing reads the values of the file before. The library parses slower inside this
// multi-threaded program and parses one file at a time whatever the number of threads, so the
// work goes to processes of their own.
//
// Steps: MediaDescribersReadAhead hands over the files the run opens next, in that order (the
// children are started at the first list); each child gets up to two files at a time;
// TakeMediaDescription of such a file waits for its description (at most 20 seconds); files of
// the list passed over are dropped; StopMediaDescribers ends the children.
//
// Owners: this module owns the children and the queue; the GUI thread alone calls it.
//
// Invariants: a description names the file as the child found it (device, inode, size,
// modification time): the caller uses it only for the same file. A child that fails (no answer in
// time, an end, a broken pipe) is ended and not replaced in the run; its files are then parsed by
// the caller. A description holds only the parameters `MediaDescriptionAnswers` names; asking
// another one is the caller's cue to parse the file itself. Nothing waits for a file no child
// was given.
#include <sys/stat.h>

#include <QHash>
#include <QString>
#include <QStringList>

struct MediaDescription {
  bool opened = false;  // the library could read the file
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  // "kind stream parameter" -> the value's text; values that are empty are not kept.
  QHash<QString, QString> values;
};

// The files the run opens next, in that order; replaces the list given before. Nothing when the
// program `tbu-media` is not found or no child can be started.
void MediaDescribersReadAhead(const QStringList& paths);

// The description of `path` when it was handed over (waits for it); false when it was not or its
// child failed.
bool TakeMediaDescription(const QString& path, MediaDescription* description);

// True when a description holds `parameter` of streams of `streamKind`.
bool MediaDescriptionAnswers(int streamKind, const QString& parameter);

// The number of children running (0 before the first list and when none could be started).
int MediaDescriberCount();

// Ends the children (they end at the end of their input; a child still busy is killed).
void StopMediaDescribers();
