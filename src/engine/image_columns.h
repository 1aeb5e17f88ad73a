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

// The GPS columns of pictures and videos alike, from the tool's composite tags of the latitude,
// the longitude and the altitude (each read only for the columns that show it).
inline constexpr char GpsLatitudeTag[] = "[Composite] GPSLatitude";
inline constexpr char GpsLongitudeTag[] = "[Composite] GPSLongitude";
inline constexpr char GpsAltitudeTag[] = "[Composite] GPSAltitude";
enum class GpsColumn { Latitude, Longitude, LatitudeDec, LongitudeDec, Altitude, GoogleMapsLink };
QString GpsCell(GpsColumn column, const QString& latitudeTag, const QString& longitudeTag,
                const QString& altitudeTag);

// Once per run: which image columns are chosen, and which content values of a picture the chosen
// columns (EXT Format and EXT Dimension among them) and the property filter read; declares the
// tags of those to the image-metadata tool (ExifToolAskOnly, for the image branch's files).
void PrepareImageColumns(const ColumnOptions& options);
// True when the run asks the tool about every file of the image branch (a chosen column or
// value reads a tag).
bool ImageColumnsAskTool();
// The image branch of one file entry: the content values the run reads, then the chosen columns.
// `extensionText` is EntryExtensionText of the entry's name.
void FillImageColumns(const QString& path, const QString& extensionText, RowCells& cells);
