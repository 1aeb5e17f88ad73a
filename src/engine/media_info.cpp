#include "engine/media_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include "common/file_read.h"
#include "common/paths.h"
#include "engine/listing_context.h"
#include "engine/media_describers.h"
#include "platform/process.h"

namespace {

// What identifies a file's content for us: a file that keeps these is the file described.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  bool operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
  QString Key() const {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(qulonglong(device))
        .arg(qulonglong(inode))
        .arg(qlonglong(size))
        .arg(qlonglong(modified.tv_sec))
        .arg(qlonglong(modified.tv_nsec));
  }
};

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
Identity IdentityOf(const MediaDescription& d) { return {d.device, d.inode, d.size, d.modified}; }

// Files a describer failed on, by identity; not asked about again while they stay as they are.
constexpr qsizetype MaxFailedFiles = 10000;

struct MediaState {
  bool found = false;  // the describer program
  // The file the values come from, what identified it when it was chosen, and its description
  // with the parameters asked beyond a plain one ("kind:parameter").
  QString path;
  Identity identity;
  bool opened = false;
  MediaDescription description;
  QSet<QString> asked;
  QSet<QString> failed;
} media;

void Forget() {
  media.path.clear();
  media.opened = false;
  media.description = MediaDescription();
  media.asked.clear();
}

// A describer failed on the file: it is damaged, or, when it ended on it while this run's own
// address-space limit held the describers below what they are given, lost for want of memory.
void MarkFailed(const MediaDescription& d) {
  if (d.ended && OwnAddressSpaceBelow(DocumentToolAddressSpace))
    NoteToolLoss(QStringLiteral("tbu-media"), ToolLossCause::ShortOfMemory, media.path);
  if (media.failed.size() >= MaxFailedFiles) media.failed.clear();
  media.failed.insert(media.identity.Key());
  media.opened = false;
  media.description = MediaDescription();
}

// The identity of the regular file `path`; false for anything else.
bool StatRegular(const QString& path, Identity* identity) {
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return false;
  ::close(fd);
  *identity = IdentityOf(st);
  return true;
}

// The file `path` gets no media values because no describer could answer it.
void NoteLoss(const QString& path) {
  const ToolLossCause cause = media.found ? MediaDescribersLossCause() : ToolLossCause::NotInstalled;
  NoteToolLoss(QStringLiteral("tbu-media"), cause, path, media.found ? MediaDescribersStartError() : 0);
}

}  // namespace

bool LoadMediaInfo() {
  media.found = !FindTool(QStringLiteral("tbu-media")).isEmpty();
  return media.found;
}

void UnloadMediaInfo() {
  StopMediaDescribers();
  media = MediaState();
}

bool MediaInfoReady() { return media.found && MediaDescribersUsable(); }

bool MediaInfoReadyFor(const QString& path) {
  if (MediaInfoReady()) return true;
  Identity regular;
  if (StatRegular(path, &regular)) NoteLoss(path);
  return false;
}

bool MediaInfoOpenFile(const QString& path) {
  Identity now;
  if (!StatRegular(path, &now)) {
    Forget();
    return false;
  }
  if (!MediaInfoReady()) {
    NoteLoss(path);
    Forget();
    return false;
  }
  if (!media.path.isEmpty() && media.path == path && media.identity == now) return media.opened;
  Forget();
  media.path = path;
  media.identity = now;
  if (media.failed.contains(now.Key())) return false;
  MediaDescription d;
  // A stop of the run while a describer's answer is waited for (a damaged file takes its limit)
  // gives the file up: the row is not written.
  const MediaTaken taken = TakeMediaDescription(path, &d, ListingStopRequested);
  if (taken == MediaTaken::Stopped) {
    Forget();
    return false;
  }
  // A description read ahead of a file that changed since is asked for again.
  if (taken == MediaTaken::NotGiven || (!d.failed && !(IdentityOf(d) == now)))
    if (!DescribeMediaNow(path, {}, &d, ListingStopRequested)) {
      if (MediaDescribersMissed()) NoteLoss(path);
      // Given up on a stop: the file is asked again when it is next opened.
      else Forget();
      return false;
    }
  if (d.failed) {
    MarkFailed(d);
    return false;
  }
  if (!(IdentityOf(d) == now)) return false;
  media.description = std::move(d);
  media.opened = media.description.opened;
  return media.opened;
}

QString MediaInfoGet(int streamKind, int streamNumber, const QString& parameter) {
  if (!media.opened || streamNumber < 0) return QString();
  const QString key = QString::number(streamKind) + u' ' + QString::number(streamNumber) + u' ' + parameter;
  const QString asked = QString::number(streamKind) + u':' + parameter;
  if (!MediaDescriptionAnswers(streamKind, parameter) && !media.asked.contains(asked)) {
    // A parameter beyond a plain description: the on-demand describer reads it (the file stays
    // on its handle, so more such parameters cost no new parse).
    media.asked.insert(asked);
    MediaDescription more;
    if (!DescribeMediaNow(media.path, {asked}, &more, ListingStopRequested)) {
      if (MediaDescribersMissed()) NoteLoss(media.path);
      // Given up on a stop: the file is asked again when it is next opened.
      else media.asked.remove(asked);
      return QString();
    }
    if (more.failed) {
      MarkFailed(more);
      return QString();
    }
    if (!(IdentityOf(more) == media.identity)) return QString();
    for (auto it = more.values.cbegin(); it != more.values.cend(); ++it) media.description.values.insert(it.key(), it.value());
  }
  return media.description.values.value(key);
}

namespace {
// The files of `paths` but those a describer failed on, which are not handed over again.
QStringList NotFailed(const QStringList& paths) {
  if (media.failed.isEmpty()) return paths;
  QStringList left;
  left.reserve(paths.size());
  for (const QString& p : paths) {
    Identity identity;
    if (!StatRegular(p, &identity) || !media.failed.contains(identity.Key())) left << p;
  }
  return left;
}
}  // namespace

void MediaInfoReadAhead(size_t folder, const QStringList& paths) {
  if (media.found) MediaDescribersReadAhead(folder, NotFailed(paths));
}

void MediaInfoReadAheadLater(size_t folder, const QStringList& paths) {
  if (media.found) MediaDescribersLater(folder, NotFailed(paths));
}

size_t MediaInfoReadAheadRoom() { return media.found ? MediaDescribersRoom() : 0; }

void MediaInfoEndReadAhead() { MediaDescribersEndReadAhead(); }

QString MediaInfoDetail(const QString& path, int streamKind, int streamNumber, const QString& parameter) {
  if (!MediaInfoOpenFile(path)) return QString();
  return MediaInfoGet(streamKind, streamNumber, parameter);
}
