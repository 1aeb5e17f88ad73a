#pragma once
// Where the automation layer's "Shell.Application" reads the details of a file. The layer never
// calls into the listing engine: the engine registers its two readers at start-up (the
// image-metadata tool's tags and the media library's values), so one request per file serves the
// engine's own columns and the shell's detail numbers alike. Until then every detail is empty.
#include <QString>

// A tag of the image-metadata tool for a file: `tag` is "[Group] Name" ("[EXIF] Make"); empty
// when the file has no such tag or no tool runs.
using DetailTagSource = QString (*)(const QString& path, const QString& tag);
// A value of the media library for a file: stream kind (0 general, 1 video, 2 audio, 3 text,
// 4 other, 5 image, 6 menu), stream number, parameter name ("Duration"); empty when absent.
using DetailMediaSource = QString (*)(const QString& path, int streamKind, int streamNumber,
                                      const QString& parameter);

void SetDetailSources(DetailTagSource tags, DetailMediaSource media);
QString DetailTag(const QString& path, const QString& tag);
QString DetailMedia(const QString& path, int streamKind, int streamNumber, const QString& parameter);
