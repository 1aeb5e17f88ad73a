#pragma once
#include <QByteArray>
#include <QString>

// Thumbnails of listed files for the HTML and spreadsheet outputs: made by the desktop's thumbnail
// machinery for the kinds of files it knows, or from the PNG preview some files carry inside.

// The thumbnail as JPEG bytes (ThumbnailsMaxWidth × ThumbnailsMaxHeight at most, quality
// ThumbnailsQuality); empty when none can be made.
QByteArray ThumbnailJpeg(const QString& path);
// Whether ThumbnailJpeg tries to make a picture of the file at all (its extension is one of the
// kinds it knows), whether or not one can then be made.
bool IsThumbnailCandidate(const QString& path);
