#pragma once
// The image branch of the listing: the EXIF, IPTC and XMP columns of picture files, from the
// image-metadata tool's tags (exiftool.h), and the content values of an image (format, size,
// depth, resolution; see ContentValues in state.h). The page count of TIFF files is read here.
#include <QString>
#include <vector>

class RowCells;

struct ColumnOptions;

// The number of image directories (pages) of a TIFF file, read directory by directory; a chain
// that leaves the file, loops or runs past 65,536 directories ends with the count so far. -1 for
// a file that is not a regular file, is shorter than 8 bytes or is a BigTIFF.
int CountTiffPages(const QString& path);

// The GPS columns of pictures and videos alike, from the tool's composite tags "[Composite]
// GPSLatitude", "GPSLongitude" and "GPSAltitude" (the altitude is read only for its column).
enum class GpsColumn { Latitude, Longitude, LatitudeDec, LongitudeDec, Altitude, GoogleMapsLink };
QString GpsCell(GpsColumn column, const QString& latitudeTag, const QString& longitudeTag,
                const QString& altitudeTag);

// Once per run: which image columns are chosen.
void PrepareImageColumns(const ColumnOptions& options);
// The image branch of one file entry: content values always, then the chosen columns.
// `extensionText` is EntryExtensionText of the entry's name.
void FillImageColumns(const QString& path, const QString& extensionText, RowCells& cells);
