#pragma once
#include <QString>

// Picture helpers over the numbered images: a PNG stored inside another file, thumbnails of files,
// and the colour kind of a picture. An `image` argument is an image number, or -1 for a new image
// whose number is then the result. Everything runs on the GUI thread.

// Grey level (0 to 255) behind a new thumbnail; a system setting, 228 unless changed.
extern int ThumbnailsBackground;

// A thumbnail wider or higher than this is asked for in the better quality: it must then come
// from a source of at least that resolution.
constexpr int ThumbnailQualityThreshold = 160;

// Colour kinds, the results of ImageColourKind and ImageColourKindFast.
enum ColourKindCode : int {
  ColourKindNone = 0,        // not an image
  ColourKindColour = 1,      // at least one pixel whose red, green and blue differ
  ColourKindGrey = 2,        // only grey pixels
  ColourKindTwoLevels = 3,   // only two grey levels (black and white)
  ColourKindFewLevels = 4,   // one or 3 to 16 grey levels (ImageColourKind only)
};

// The image made from the first PNG stream (signature to the end of its IEND chunk) within the
// first 512 KiB of the file; 0 when there is none or it does not decode. Non-zero on success: the
// new number when `image` is -1, else 1.
int CatchPngFromFile(const QString& path, int image);

// A thumbnail of the file of at most width × height pixels on a grey background of
// `ThumbnailsBackground`, taken from the desktop's thumbnail cache, else made from the file when
// it is a picture or a PDF (first page); 0 when none can be had. Result as for CatchPngFromFile.
// The images here are always 24-bit colour, whatever `colourDepth` asks for.
int GetShellThumbnail(const QString& path, int image, int width, int height, int colourDepth);

// Colour kind 0 to 4 of the image, counting the grey levels when there is no colour pixel.
int ImageColourKind(int image);
// Colour kind 0 to 3 of the image: grey, and grey with only black and white, in two quick passes.
int ImageColourKindFast(int image);

// The file name of the desktop's cached thumbnail of a local path: the MD5 (lower-case hex) of the
// percent-encoded "file://" address, with ".png".
QString ThumbnailCacheName(const QString& path);
