#pragma once
#include <QImage>
#include <QString>
#include <string_view>

// Images as numbered objects.
// Decodes a picture (PNG, JPEG, GIF, BMP, TIFF, JPEG 2000, ...) into image `number`, by the
// decoders of decoders.h: what one picture may cost grows with its encoded size (at most 256 MiB,
// a file of a few kilobytes about 64 MiB), no JPEG of more than 100 scans is decoded, JPEG 2000
// is decoded in a child, and nothing is printed. False for a damaged or too costly picture.
bool CatchImage(int number, std::string_view encoded);
// Decodes a picture file into image `number`: regular files only, at most 256 MiB are read. A
// file named ".tga" is read as a Truevision TGA picture (the format has no signature).
bool LoadImage(int number, const QString& path);
// True when `head` (the first bytes of a file, 16 suffice) starts like a format CatchImage decodes.
bool IsImageData(std::string_view head);
// A number no image uses, from a range far above the program's fixed numbers; the calls that
// take -1 for "a new image" make it there.
int NewImageNumber();
bool CreateImage(int number, int width, int height, const QColor& fill);
bool IsImage(int number);
QImage* ImageObject(int number);  // null when `number` was never made
int ImageWidth(int number);
int ImageHeight(int number);
// Scales the image to exactly width × height; one-bit and palette images become colour first.
bool ResizeImage(int number, int width, int height, bool smooth);
// The picture with colour pixels: one-bit and palette pictures converted (scaling and drawing
// them as they are loses their palette), every other kind as it is.
QImage ColourPixels(const QImage& img);
void FreeImage(int number);
void FreeAllImages();
