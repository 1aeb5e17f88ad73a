/*
 * Decides from a path's extension whether a listed file can get a thumbnail, and makes one as JPEG
 * bytes. Two extension lists pick the source: kinds in the first go to the desktop's thumbnail
 * call, and kinds in the second have their embedded PNG read and shrunk. The picture handle from
 * either source is encoded into an in-memory buffer and then freed.
 */
#include "output/thumbnails.h"

#include <QBuffer>
#include <QImage>

#include "common/paths.h"
#include "output/state.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/images.h"

namespace {
// Kinds the desktop makes pictures of: documents, pictures, videos and sounds. An extension is
// looked for as a plain piece of this text, without regard to case.
const QString ThumbnailExtensions = QStringLiteral(
    "/doc/docx/docm/docb/dotx/dotm/xls/xlsx/xlsm/xlsb/xltx/xltm/ppt/pptx/pptm/potx/potm/pdf/exe/dll/odt/ods/odp/odg/"
    "odc/odf/odi/odm/htm/html/eml/msg//360/3fr/3g2/3g2p/3gp/3gpp/arq/arw/avif/bpg/btf/bmp/cr2/cr3/crw/ciff/cs1/dcr/"
    "dib/dng/eps/epsf/ps/erf/exif/exv/fff/flif/gif/gpr/hdp/heic/heif/hif/ico/iiq/insp/j2c/j2k/jpc/jp2/jpf/jpm/jpx/"
    "jpeg/jpg/jpe/jxl/k25/kdc/mef/mie/miff/mif/mos/mpo/mrw/nef/nrw/orf/ori/pef/pict/pct/png/psd/raf/raw/rw2/rwl/sr2/"
    "srf/srw/thm/tiff/tif/webp/x3f/xcf/xmp//avi/mpeg/mpg/vob/mp4/mpgv/mpv/m1v/m2v/asf/wmv/qt/mov/rm/rmvb/ifo/wtv/"
    "dvr-ms/mkv/mka/mks/divx/xvid/m2ts/m2t/mts/ts/flv/m4v/3gp/mxf/swf/hevc//ogg/ogm/wav/mp2/mp3/wma/ra/ape/mac/flac/"
    "aiff/aifc/au/iff/paf/sd2/irca/w64/mat/pvf/xi/sds/avr/ac3/aac/dts/m4a/m4b/dsf/cda/");
// Building-model files carry a PNG preview of their own.
const QString PngPreviewExtensions = QStringLiteral("/rvt/rfa/rft/rte/");

bool Listed(const QString& extension, const QString& list) {
  // An empty extension is refused first, because an empty string is found in any text and would
  // make every file without an extension a candidate.
  return !extension.isEmpty() && list.contains(extension, Qt::CaseInsensitive);
}
}  // namespace

bool IsThumbnailCandidate(const QString& path) {
  const QString extension = ExtensionPart(FileNamePart(path));
  return Listed(extension, ThumbnailExtensions) || Listed(extension, PngPreviewExtensions);
}

QByteArray ThumbnailJpeg(const QString& path) {
  if (path.isEmpty()) return {};
  const QString extension = ExtensionPart(FileNamePart(path));
  int image = 0;
  // The first list wins when an extension is in both; the handle stays 0 when neither list matches
  // or the source gives nothing.
  if (Listed(extension, ThumbnailExtensions)) {
    image = GetShellThumbnail(path, -1, ThumbnailsMaxWidth, ThumbnailsMaxHeight, 24);
  } else if (Listed(extension, PngPreviewExtensions)) {
    image = CatchPngFromFile(path, -1);
    if (image) ResizeImage(image, ThumbnailsMaxWidth, ThumbnailsMaxHeight, true);
  }
  if (!image) return {};
  QByteArray jpeg;
  if (QImage* picture = ImageObject(image)) {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The setting's scale runs from 0 to 10.
    picture->convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", std::clamp(ThumbnailsQuality, 0, 10) * 10);
  }
  FreeImage(image);
  return jpeg;
}
