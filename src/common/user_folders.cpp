#include "common/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"

const BaseFolderVariable BaseFolderVariables[4] = {
    {BaseFolder::Config, "XDG_CONFIG_HOME", ".config", "config"},
    {BaseFolder::Cache, "XDG_CACHE_HOME", ".cache", "cache"},
    {BaseFolder::Data, "XDG_DATA_HOME", ".local/share", "data"},
    {BaseFolder::State, "XDG_STATE_HOME", ".local/state", "state"},
};

namespace {

// An environment variable with its real bytes (names that are not UTF-8 stay reachable).
QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}

QString HomeOfPasswordDatabase() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_dir) return QString();
  const QString dir = PathFromNative(pw->pw_dir, std::strlen(pw->pw_dir));
  return IsLocalPath(dir) ? dir : QString();
}

// The home `set` names (a HOME value), else the password database's, else "/".
QString HomeOf(const QString& set) {
  QString home = IsLocalPath(set) ? set : HomeOfPasswordDatabase();
  if (home.isEmpty()) home = QStringLiteral("/");
  return WithSlash(NoSlash(home));
}

QString BaseFolderOf(const QString& set, const QString& home, const char* belowHome) {
  return WithSlash(NoSlash(IsLocalPath(set) ? set : home + QLatin1String(belowHome)));
}

const BaseFolderVariable& Row(BaseFolder folder) {
  for (const BaseFolderVariable& row : BaseFolderVariables)
    if (row.folder == folder) return row;
  return BaseFolderVariables[0];
}

// The user's own values of the variables the start pointed at replacements (HOME and the base
// folders, in the table's order), each with the replacement it was given.
struct KeptVariable {
  bool kept = false;
  bool set = false;
  std::string value;
  std::string replacement;
};
KeptVariable keptHome;
KeptVariable keptBaseFolders[std::size(BaseFolderVariables)];

KeptVariable* KeptFor(const char* variable) {
  if (std::strcmp(variable, "HOME") == 0) return &keptHome;
  for (size_t i = 0; i < std::size(BaseFolderVariables); ++i)
    if (std::strcmp(BaseFolderVariables[i].variable, variable) == 0) return &keptBaseFolders[i];
  return nullptr;
}

// The user's value of `variable`: the kept one while the variable holds its replacement, else
// the environment's.
QString UsersValue(const char* variable) {
  const KeptVariable* k = KeptFor(variable);
  const char* now = std::getenv(variable);
  if (k && k->kept && now && k->replacement == now)
    return k->set ? PathFromNative(k->value.data(), k->value.size()) : QString();
  return now ? PathFromNative(now, std::strlen(now)) : QString();
}

// Why others may put entries into the open folder `fd` though the rule of the program's own
// folders passes it: it is sticky, which that rule takes as safe on the way, and open to others.
QString SharedStickyReason(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISVTX)) return QString();
  struct stat plain = st;
  plain.st_mode &= ~mode_t(S_ISVTX);
  if (OthersMayChange(fd, plain, QString()).isEmpty()) return QString();
  return QStringLiteral("it is a shared folder in which other users can make files");
}

}  // namespace

QString HomeFolder() { return HomeOf(UsersValue("HOME")); }

void ExportHomeFolder() {
  if (IsLocalPath(Variable("HOME"))) return;
  const QString home = HomeOfPasswordDatabase();
  if (!home.isEmpty()) ::setenv("HOME", NativePath(NoSlash(home)).c_str(), 1);
}

QString LibrariesBaseFolder(BaseFolder folder) {
  const BaseFolderVariable& row = Row(folder);
  return BaseFolderOf(Variable(row.variable), HomeOf(Variable("HOME")), row.belowHome);
}
QString LibrariesConfigHome() { return LibrariesBaseFolder(BaseFolder::Config); }
QString LibrariesCacheHome() { return LibrariesBaseFolder(BaseFolder::Cache); }
QString LibrariesDataHome() { return LibrariesBaseFolder(BaseFolder::Data); }

QStringList LibrariesDataFolders() {
  QStringList folders{LibrariesDataHome()};
  QStringList system;
  for (const QString& entry : Variable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts))
    if (IsLocalPath(entry)) system << WithSlash(entry);
  if (system.isEmpty()) system = QStringList{QStringLiteral("/usr/local/share/"), QStringLiteral("/usr/share/")};
  return folders + system;
}

QString UsersBaseFolder(BaseFolder folder) {
  const BaseFolderVariable& row = Row(folder);
  return BaseFolderOf(UsersValue(row.variable), HomeFolder(), row.belowHome);
}
QString UsersConfigHome() { return UsersBaseFolder(BaseFolder::Config); }
QString UsersCacheHome() { return UsersBaseFolder(BaseFolder::Cache); }
QString UsersDataHome() { return UsersBaseFolder(BaseFolder::Data); }

QString UsersDataHomeRefusal() {
  const QString data = UsersDataHome();
  SaveFolder folder(data);
  if (folder.OpenOwn() || !folder.Refused()) return QString();
  const QString level = folder.FailedLevel().isEmpty() ? data : folder.FailedLevel();
  return DisplayPath(level) + QStringLiteral(": ") +
         WithAlternative(folder.FailureReason(), folder.Remedy(), QStringLiteral("name a folder of your own with XDG_DATA_HOME"));
}

QString UsersDirectory(const char* key) {
  const QString home = HomeFolder();
  QString usual = QStringLiteral("Desktop");
  if (std::strcmp(key, "DOCUMENTS") == 0) usual = QStringLiteral("Documents");
  else if (std::strcmp(key, "PUBLICSHARE") == 0) usual = QStringLiteral("Public");
  // The file the desktop's user-dirs tool writes: lines of XDG_NAME_DIR="$HOME/Folder" or an
  // absolute path, as the base-directory tools read it.
  SaveFolder config(UsersConfigHome());
  config.OpenOwn();
  const OwnFile file = OpenOwnFile(config, QStringLiteral("user-dirs.dirs"));
  std::string bytes;
  if (file.outcome != OwnFile::Opened || !ReadOpenFile(file.fd, 1 << 16, &bytes)) return home + usual + u'/';
  const QByteArray name = QByteArray("XDG_") + key + "_DIR=";
  QString found;
  for (const QByteArray& raw : QByteArray::fromStdString(bytes).split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith(name)) continue;
    QByteArray value = line.mid(name.size());
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    QString path = PathFromNative(value.constData(), size_t(value.size()));
    if (path == QLatin1String("$HOME") || path.startsWith(QLatin1String("$HOME/"))) path = NoSlash(home) + path.mid(5);
    if (IsLocalPath(path)) found = WithSlash(QDir::cleanPath(path));
  }
  return found.isEmpty() ? home + usual + u'/' : found;
}

void ReplaceUsersFolder(const char* variable, const QString& replacement) {
  KeptVariable* k = KeptFor(variable);
  if (!k) return;
  const std::string native = NativePath(NoSlash(replacement));
  // A variable replaced twice keeps the user's value of the first time.
  const char* now = std::getenv(variable);
  if (!(k->kept && now && k->replacement == now)) {
    k->set = now != nullptr;
    k->value = now ? now : "";
  }
  k->kept = true;
  k->replacement = native;
  ::setenv(variable, native.c_str(), 1);
}

ReadFolderJudgement JudgeReadFolder(const QString& folder, SaveFolder::Own use) {
  ReadFolderJudgement j;
  SaveFolder open(folder);
  if (open.OpenOwn(QString(), use)) {
    j.reason = SharedStickyReason(open.Descriptor());
    j.outcome = j.reason.isEmpty() ? ReadFolderJudgement::Accepted : ReadFolderJudgement::Refused;
    j.level = NoSlash(folder);
    return j;
  }
  j.level = open.FailedLevel().isEmpty() ? NoSlash(folder) : open.FailedLevel();
  j.reason = open.FailureReason();
  j.remedy = open.Remedy();
  if (open.Refused()) {
    j.outcome = ReadFolderJudgement::Refused;
    return j;
  }
  if (open.ErrorNumber() != ENOENT) return j;
  j.outcome = ReadFolderJudgement::Missing;
  // Every level up to it passed the rule; the nearest one that is there tells who could make it.
  // Level by level up the path as named (the made levels are those below it, SaveFolder::OpenOwn).
  QString up = NoSlash(folder);
  while (!IsRootFolder(up) && !up.isEmpty()) {
    up = NoSlash(ParentFolder(up));
    SaveFolder level(up);
    if (!level.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders)) continue;
    j.nearest = WithSlash(up);
    j.nearestShared = !SharedStickyReason(level.Descriptor()).isEmpty();
    break;
  }
  return j;
}

ReadFolderJudgement JudgeListedFolder(const QString& folder) {
  // Only root can put anything there; a sandbox shows them as the overflow uid's all the same.
  static const char* const system[] = {"/usr/local/share", "/usr/share", "/etc/xdg", "/var/lib/flatpak/exports/share",
                                       "/var/lib/snapd/desktop"};
  const QString path = NoSlash(folder);
  bool systems = false;
  if (!path.split(u'/').contains(QStringLiteral("..")))
    for (const char* root : system) {
      const QString top = QLatin1String(root);
      if (QDir::cleanPath(path) == top || QDir::cleanPath(path).startsWith(top + u'/')) systems = true;
    }
  return JudgeReadFolder(folder, systems ? SaveFolder::Own::HoldsPrivateFolders : SaveFolder::Own::HoldsFiles);
}

QString HomeToMakeBelow(const QString& folder) {
  const QString target = QDir::cleanPath(NoSlash(folder));
  const QString home = QDir::cleanPath(NoSlash(HomeFolder()));
  if (!IsLocalPath(target) || IsRootFolder(home) || !target.startsWith(home + u'/')) return QString();
  return WithSlash(home);
}

bool MakeMissingParents(const QString& folder) {
  const QString target = QDir::cleanPath(NoSlash(folder));
  const QString parent = NoSlash(ParentFolder(target));
  if (!IsLocalPath(target) || parent.isEmpty()) return false;
  if (IsExistingFolder(parent)) return true;
  // A home of "/" would put folders at the top of the file system; nothing outside the home is
  // made, and a missing home is never made.
  const QString home = HomeToMakeBelow(parent);
  if (home.isEmpty()) return false;
  SaveFolder homeFolder(home);
  struct stat st{};
  if (!homeFolder.Open() || ::fstat(homeFolder.Descriptor(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  SaveFolder levels(parent);
  levels.SetMadeMode(0700);
  return levels.OpenBelow(homeFolder, parent.mid(home.size()), true);
}
