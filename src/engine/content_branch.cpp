/*
 * Maps an entry's extension, written as "/ext/", to one of four content branches by a plain
 * substring search in slash-separated lists. Because the slashes are kept on both sides, only
 * whole extensions match: "/jp/" is not found inside "/jpg/". EntryExtensionText builds this key
 * once, and ChooseContentBranch tests documents, images, audio and video in that order, each
 * behind the run's wish flag.
 */
#include "engine/content_branch.h"

#include "engine/cell_text.h"
#include "engine/state.h"

namespace {
// An extension text "//" (no extension) occurs in every list as the seam of two entries, so it
// is refused before the lists are searched.
bool InList(const QString& extensionText, QLatin1StringView list) {
  // "//" has size 2, so it is the only key that EntryExtensionText can produce that is refused
  // here.
  return extensionText.size() > 2 && list.contains(extensionText);
}
}  // namespace

// The lower-casing makes "Photo.JPG" and "photo.jpg" both give "/jpg/".
QString EntryExtensionText(const QString& name) { return u'/' + ColumnExtension(name).toLower() + u'/'; }

bool IsDocumentExtensionText(const QString& t) {
  return InList(t, QLatin1StringView("/doc/docx/docm/docb/dotx/dotm/xls/xlsx/xlsm/xlsb/xltx/xltm/ppt/pptx/pptm/potx/"
                                     "potm/pdf/exe/dll/odt/ods/odp/odg/odc/odf/odi/odm/htm/html/eml/msg/"));
}

bool IsImageExtensionText(const QString& t) {
  return InList(t, QLatin1StringView("/360/3fr/3g2/3g2p/3gp/3gpp/arq/arw/avif/bpg/btf/bmp/cr2/cr3/crw/ciff/cs1/dcr/"
                                     "dib/dng/eps/epsf/ps/erf/exif/exv/fff/flif/gif/gpr/hdp/heic/heif/hif/ico/iiq/"
                                     "insp/j2c/j2k/jpc/jp2/jpf/jpm/jpx/jpeg/jpg/jpe/jxl/k25/kdc/mef/mie/miff/mif/"
                                     "mos/mpo/mrw/nef/nrw/orf/ori/pef/pict/pct/png/psd/raf/raw/rw2/rwl/sr2/srf/srw/"
                                     "thm/tiff/tif/webp/x3f/xcf/xmp/"));
}

bool IsAudioExtensionText(const QString& t) {
  return InList(t, QLatin1StringView("/ogg/ogm/wav/mp2/mp3/wma/ra/ape/mac/flac/aiff/aifc/au/iff/paf/sd2/irca/w64/"
                                     "mat/pvf/xi/sds/avr/ac3/aac/dts/m4a/m4b/dsf/cda/"));
}

bool IsVideoExtensionText(const QString& t) {
  return InList(t, QLatin1StringView("/avi/mpeg/mpg/vob/mp4/mpgv/mpv/m1v/m2v/asf/wmv/qt/mov/rm/rmvb/ifo/wtv/dvr-ms/"
                                     "mkv/mka/mks/divx/xvid/m2ts/m2t/mts/ts/flv/m4v/3gp/mxf/swf/hevc/"));
}

// The order settles overlaps. "/3gp/" is in both the image and video lists, so it goes to Image
// when ImageTagsWanted is set, and otherwise to Video when MediaDataWanted is set.
ContentBranch ChooseContentBranch(const QString& t) {
  if (DocumentDataWanted && IsDocumentExtensionText(t)) return ContentBranch::Document;
  if (ImageTagsWanted && IsImageExtensionText(t)) return ContentBranch::Image;
  if (MediaDataWanted && IsAudioExtensionText(t)) return ContentBranch::Audio;
  if (MediaDataWanted && IsVideoExtensionText(t)) return ContentBranch::Video;
  return ContentBranch::None;
}
