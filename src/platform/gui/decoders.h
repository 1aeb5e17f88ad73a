#pragma once
// The decoders of pictures from outside (files the listing meets, thumbnails of the desktop's
// cache): PNG through libpng, JPEG through libjpeg, TIFF through libtiff, JPEG 2000 through
// OpenJPEG in a child of its own (`tbu-picture`), Truevision TGA by our own code, and the other
// kinds the toolkit reads (GIF, BMP, the portable any-maps) through its image reader.
//
// Rules that hold for every decoder here:
// - one picture may cost PictureMemoryBudget of its encoded size: a picture whose pixels need more
//   is not decoded, and the library's own buffers are held to what the pixels leave as far as
//   each library allows (libpng: every allocation it makes, and its chunk and user limits;
//   libjpeg: max_memory_to_use; libtiff: its limit on one allocation; the toolkit: its reader's
//   allocation limit; OpenJPEG: the pixel bound, and the child's address-space and time limits);
// - nothing is ever printed: every library's messages go to handlers of ours, which drop them.
//   A damaged picture is simply not decoded (a null image);
// - they run on the thread that owns the images (the toolkit's allocation limit is set for each
//   picture).
#include <QImage>
#include <cstddef>
#include <string_view>

// What decoding one picture of `encodedBytes` bytes may allocate: 64 MiB, and 2 KiB more for
// each byte of the encoded picture (a picture of ordinary content needs far less), at most
// 256 MiB, 64 Mi pixels of four bytes. So a file of a few kilobytes never costs much more than
// 64 MiB, whatever its header claims.
qint64 PictureMemoryBudget(size_t encodedBytes);

// A progressive JPEG is drawn anew for every scan; encoders write ten to twenty. More scans than
// this are not decoded: empty scans cost a few bytes each and a pass over the whole picture each.
constexpr int MaxJpegScans = 100;

// Whether a PNG of `encodedBytes` bytes that begins with `head` has a whole header whose pixels
// need more than the budget of its size: a picture too large to be decoded here, not a damaged one.
bool PngBeyondBudget(std::string_view head, size_t encodedBytes);
// The side of a square picture that fits the budget of any picture, that of an empty file too.
int SideWithinEveryBudget();

bool IsPngData(std::string_view head);
bool IsJpegData(std::string_view head);
bool IsTiffData(std::string_view head);  // classic and BigTIFF
bool IsJpeg2000Data(std::string_view head);  // the JP2 box file and the bare code stream

// Each gives a 32-bit picture (Format_ARGB32 when the picture has transparency, else
// Format_RGB32), or a null image. PNG keeps its text chunks (QImage::text).
QImage DecodePng(std::string_view encoded);
QImage DecodeJpeg(std::string_view encoded);
QImage DecodeTiff(std::string_view encoded);
// In the child, with a time limit that grows with the picture; null when the child cannot be
// found, fails or runs out of its limits.
QImage DecodeJpeg2000(std::string_view encoded);
// Colour-mapped, true-colour and grey images, plain or run-length encoded, 8 to 32 bits.
QImage DecodeTga(std::string_view encoded);
// Whatever the toolkit's image reader makes of the bytes, in the format it chooses.
QImage DecodeByToolkit(std::string_view encoded);
