/*
 * Decides whether exiftool may read its configuration file, and if not, gives the arguments that
 * start it with none. ExifToolConfigurationArguments runs the check again for each start; a reason
 * it gets is stored under noteLock. TakeExifToolConfigurationNote hands that reason over once and
 * empties it, so a newer refusal replaces one not yet taken.
 */
#include "engine/exiftool_configuration.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"
#include "common/user_folders.h"

namespace {
constexpr char ConfigurationName[] = ".ExifTool_config";

std::mutex noteLock;
// The latest refusal not yet taken; it is read and written only under noteLock, since starts may
// run on several threads.
QString note;

// An unset variable gives a null string, which callers treat as empty.
QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}
}  // namespace

QString ExifToolConfigurationRefusal() {
  // exiftool takes EXIFTOOL_HOME when it is not empty, else HOME.
  const QString exifToolHome = Variable("EXIFTOOL_HOME");
  const bool own = !exifToolHome.isEmpty();
  const QString home = own ? exifToolHome : Variable("HOME");
  const QString alternative = QStringLiteral("name a folder of your own with ") +
                              (own ? QStringLiteral("EXIFTOOL_HOME") : QStringLiteral("HOME"));
  // When HOME is not a local path there is nothing to refuse; only an EXIFTOOL_HOME that was set
  // gets a reason.
  if (!IsLocalPath(home)) {
    if (!own) return QString();
    return DisplayPath(home) + QStringLiteral(": EXIFTOOL_HOME is not an absolute path; ") + alternative;
  }
  const ReadFolderJudgement folder = JudgeReadFolder(home);
  switch (folder.outcome) {
    case ReadFolderJudgement::Refused:
      return DisplayPath(folder.level) + QStringLiteral(": ") + WithAlternative(folder.reason, folder.remedy, alternative);
    case ReadFolderJudgement::Missing:
      // A missing folder is refused only when other users could create it.
      if (!folder.nearestShared) return QString();
      return DisplayPath(NoSlash(home)) + QStringLiteral(": it is not there, and other users can make it in ") +
             DisplayPath(folder.nearest) + QStringLiteral("; ") + alternative;
    case ReadFolderJudgement::Failed: return QString();  // nothing there that exiftool could read either
    case ReadFolderJudgement::Accepted: break;
  }
  SaveFolder open(home);
  open.OpenOwn();
  const OwnFile file = OpenOwnFile(open, QLatin1String(ConfigurationName));
  // A file that is there but cannot be read (not a regular file, no permission) can only be the
  // user's or root's doing in a folder that passed.
  if (file.outcome != OwnFile::Refused) return QString();
  return DisplayPath(file.level) + QStringLiteral(": ") + file.reason;
}

QStringList ExifToolConfigurationArguments() {
  const QString refusal = ExifToolConfigurationRefusal();
  if (refusal.isEmpty()) return {};
  {
    const std::lock_guard<std::mutex> hold(noteLock);
    note = refusal;
  }
  // "-config" followed by an empty argument.
  return {QStringLiteral("-config"), QString()};
}

QString TakeExifToolConfigurationNote() {
  const std::lock_guard<std::mutex> hold(noteLock);
  // Returns the note and leaves it empty, so each reason is reported once.
  return std::exchange(note, QString());
}
