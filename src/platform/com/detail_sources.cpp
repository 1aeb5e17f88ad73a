/*
 * Keeps the two readers that SetDetailSources registers and passes each detail request on to them;
 * while a reader is null, its requests give an empty string.
 */
#include "platform/com/detail_sources.h"

namespace {
DetailTagSource tagSource = nullptr;
DetailMediaSource mediaSource = nullptr;
}  // namespace

void SetDetailSources(DetailTagSource tags, DetailMediaSource media) {
  tagSource = tags;
  mediaSource = media;
}

QString DetailTag(const QString& path, const QString& tag) { return tagSource ? tagSource(path, tag) : QString(); }

QString DetailMedia(const QString& path, int streamKind, int streamNumber, const QString& parameter) {
  return mediaSource ? mediaSource(path, streamKind, streamNumber, parameter) : QString();
}
