#pragma once
#include <QString>
#include <string_view>

// The colour depth a picture file states in its header, in bits per pixel: PNG (IHDR bit depth
// times channels), TIFF (the bits of all samples of the first image), BMP (bit count), JPEG (the
// frame's precision times its components), GIF (the colour table's bits), TGA (pixel depth) and
// JPEG 2000 (the image header's components and bits). 0 when the header says nothing readable.
// Only the header is read, never the picture.
int PictureHeaderDepth(std::string_view head);

// The same for a regular file (its first 64 KiB); 0 for anything else.
int PictureFileDepth(const QString& path);
