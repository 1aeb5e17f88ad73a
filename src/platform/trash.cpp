#include "platform/trash.h"

#include <fcntl.h>
#include <mntent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"

namespace {

QString Reason(const QString& what, int errorNumber) {
  return errorNumber ? what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber)) : what;
}

// In the data folder the user named: never a replacement the start gave the libraries, which goes
// at the run's end with whatever was moved into it.
std::string HomeTrash() { return NativePath(UsersDataHome() + QStringLiteral("Trash")); }

// Why the home trash is not used: its data folder fails the rule of the program's own folders (a
// link of another user on the way, a level others may change), so that files moved there would
// be in another user's reach. Empty when it may be used (also when it is not there yet).
QString HomeTrashRefusal() {
  const QString refusal = UsersDataHomeRefusal();
  if (refusal.isEmpty()) return refusal;
  return QStringLiteral("the trash in ") + DisplayPath(UsersDataHome()) + QStringLiteral(" is not used: ") + refusal;
}

// The device of a path that may not exist yet: that of its nearest existing ancestor.
dev_t DeviceOf(std::string path) {
  struct stat st {};
  while (!path.empty()) {
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (path == "/") return ::stat("/", &st) == 0 ? st.st_dev : 0;
  }
  return 0;
}

// A folder of ours: made with 0700 when missing; it must be a real folder (no link) owned by us.
bool OwnFolder(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return !create && errno == ENOENT;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Every missing level of a folder path, each made 0700.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The top of the volume that holds `folder` (a real, existing folder): climbed up while the
// device stays the same.
std::string TopDirOf(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return {};
  std::string path(real);
  std::free(real);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const dev_t device = st.st_dev;
  while (path != "/") {
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
    path = parent;
  }
  return path;
}

// The trash at the top of a volume: $topdir/.Trash/$uid when the administrator's folder is
// usable (a real folder with the sticky bit), else $topdir/.Trash-$uid. Empty when neither can
// be used (or, without `create`, made).
std::string TopDirTrash(const std::string& topdir, bool create) {
  const std::string base = topdir == "/" ? std::string() : topdir;
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  const std::string admin = base + "/.Trash";
  if (::lstat(admin.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = admin + "/" + uid;
    if (OwnFolder(mine, create)) return mine;
  }
  const std::string own = base + "/.Trash-" + uid;
  if (OwnFolder(own, create)) {
    if (create || ::lstat(own.c_str(), &st) == 0) return own;
    // Not there yet: usable when we may make it.
    if (::access(topdir.c_str(), W_OK | X_OK) == 0) return own;
  }
  return {};
}

// The trash folder (no trailing "/") for a file whose folder is `folder` on `device`, or empty;
// `refusal` says why when it is the home trash's volume and that is refused (HomeTrashRefusal).
std::string TrashFor(const std::string& folder, dev_t device, bool create, bool preferHome = true,
                     QString* refusal = nullptr) {
  const std::string home = HomeTrash();
  if (preferHome && DeviceOf(home) == device) {
    // Not the trash at the volume's top instead: the user would look for the files in vain.
    if (const QString why = HomeTrashRefusal(); !why.isEmpty()) {
      if (refusal) *refusal = why;
      return {};
    }
    if (!create) return home;
    if (MakeFolders(home) && OwnFolder(home, false)) return home;
  }
  const std::string topdir = TopDirOf(folder);
  if (topdir.empty()) return {};
  return TopDirTrash(topdir, create);
}

bool PseudoFileSystem(const char* type) {
  static const std::set<std::string> pseudo = {
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs", "mqueue",
      "hugetlbfs", "fusectl", "configfs", "pstore", "bpf", "autofs", "binfmt_misc", "efivarfs", "nsfs",
      "rpc_pipefs", "squashfs", "ramfs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
  return pseudo.count(type) > 0;
}

bool SystemArea(const std::string& mount) {
  for (const char* area : {"/proc", "/sys", "/dev", "/run", "/boot/efi"})
    if (mount == area || mount.starts_with(std::string(area) + "/")) return true;
  return false;
}

// What the file system says about a trash name: taken when an entry of that name exists in
// files/ or its description exists in info/.
bool WriteDescription(const std::string& trash, const std::string& name, const QByteArray& text, int* error) {
  const std::string info = trash + "/info/" + name + ".trashinfo";
  const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  qint64 at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.constData() + at, size_t(text.size() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(info.c_str());
      return false;
    }
    at += n;
  }
  // The description must be on the disk before the file leaves its place.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    *error = errno;
    ::unlink(info.c_str());
    return false;
  }
  return true;
}

// The path of the open folder `fd` as the system knows it now; empty when it cannot say (no
// /proc, or the folder was removed).
std::string FolderPathOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink == 0) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size() || path[0] != '/') return {};
  path.resize(size_t(n));
  return path;
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string CutAt(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

constexpr size_t MaxNameBytes = 255;
constexpr char InfoSuffix[] = ".trashinfo";

}  // namespace

QString HomeTrashFolder() { return PathFromNative(HomeTrash() + "/"); }

QByteArray TrashPathEncoding(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(qsizetype(path.size()));
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string TrashEntryName(const std::string& name, int number) {
  // "NAME.trashinfo" in info/ must be a name the file system takes.
  const size_t room = MaxNameBytes - (sizeof InfoSuffix - 1);
  const size_t dot = name.rfind('.');
  std::string stem = name, extension;
  // The number goes before the extension, so the file keeps its type; an extension too long to
  // leave room for the rest counts as part of the name.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= room / 2) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string numbered;
  if (number > 1) numbered.append(1, '.').append(std::to_string(number));
  const size_t fixed = numbered.size() + extension.size();
  if (stem.size() + fixed > room) stem = CutAt(stem, room - fixed);
  return stem + numbered + extension;
}

QString TrashFolderFor(const QString& path, bool create) {
  const std::string native = NativePath(path);
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  const std::string trash = TrashFor(folder, st.st_dev, create);
  return trash.empty() ? QString() : PathFromNative(trash + "/");
}

bool MoveToTrashAt(int folderFd, const std::string& name, QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(QStringLiteral("not a file name"));
  struct stat st {}, folderStatus {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(Reason(QStringLiteral("cannot find ") + DisplayPath(PathFromNative(name)), errno));
  // The folder's real path, from its descriptor: where the file lies now is what a restore needs.
  const std::string folder = FolderPathOf(folderFd);
  if (folder.empty() || ::fstat(folderFd, &folderStatus) != 0)
    return fail(QStringLiteral("cannot find the folder of ") + DisplayPath(PathFromNative(name)));
  const std::string native = (folder == "/" ? std::string() : folder) + "/" + name;
  const QString shown = DisplayPath(PathFromNative(native));

  // The home trash first when the file shares its volume; a bind mount can still refuse the
  // rename (EXDEV), and then the trash at the top of the file's own mount is tried.
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString refusal;
    const std::string trash = TrashFor(folder, folderStatus.st_dev, true, attempt == 0, &refusal);
    if (!refusal.isEmpty()) return fail(refusal);
    if (trash.empty()) return fail(QStringLiteral("no trash can be used on the volume of ") + shown);
    if (!OwnFolder(trash + "/files", true) || !OwnFolder(trash + "/info", true))
      return fail(Reason(QStringLiteral("cannot make the trash folder ") + PathFromNative(trash), errno));

    // The original path: absolute in the home trash, relative to the volume's top elsewhere.
    std::string recorded = native;
    if (trash != HomeTrash()) {
      const std::string topdir = TopDirOf(folder);
      if (topdir != "/" && native.starts_with(topdir + "/")) recorded = native.substr(topdir.size() + 1);
    }
    const QByteArray description =
        QByteArray("[Trash Info]\nPath=") + TrashPathEncoding(recorded) + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";

    // NAME, then NAME.2, NAME.3 ...: the description claims a name, the rename takes it.
    int error = 0;
    bool crossDevice = false;
    for (int number = 1; number < 10000; ++number) {
      const std::string candidate = TrashEntryName(name, number);
      if (!WriteDescription(trash, candidate, description, &error)) {
        if (error == EEXIST) continue;
        return fail(Reason(QStringLiteral("cannot write to the trash ") + PathFromNative(trash), error));
      }
      const std::string info = trash + "/info/" + candidate + InfoSuffix;
      const std::string target = trash + "/files/" + candidate;
      if (::renameat2(folderFd, name.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        if (why) why->clear();
        return true;
      }
      error = errno;
      ::unlink(info.c_str());
      if (error == EEXIST) continue;  // an entry without description holds the name
      if (error == EXDEV && attempt == 0) {
        crossDevice = true;
        break;
      }
      return fail(Reason(QStringLiteral("cannot move ") + shown + QStringLiteral(" to the trash"), error));
    }
    if (!crossDevice) return fail(QStringLiteral("no free name in the trash"));
  }
  return fail(QStringLiteral("no trash can be used on the volume of ") + shown);
}

QString TrashRefusalFor(const QString& path) {
  const QString why = HomeTrashRefusal();
  if (why.isEmpty() || DeviceOf(NativePath(path)) != DeviceOf(HomeTrash())) return {};
  return why;
}

QStringList RecycleBinDrives() {
  QStringList drives;
  FILE* table = ::setmntent("/proc/self/mounts", "re");
  if (!table) return drives;
  // A refused home trash offers nothing on its volume (see TrashFor).
  const bool homeRefused = !HomeTrashRefusal().isEmpty();
  const dev_t homeDevice = DeviceOf(HomeTrash());
  std::set<std::string> seen;
  mntent entry {};
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
    const std::string mount = entry.mnt_dir;
    if (!seen.insert(mount).second) continue;
    struct stat st {};
    if (::stat(mount.c_str(), &st) != 0) continue;
    const bool home = st.st_dev == homeDevice;
    if (home && homeRefused) continue;
    if (!home && (PseudoFileSystem(entry.mnt_type) || SystemArea(mount) || ::hasmntopt(&entry, "ro"))) continue;
    if (home || !TopDirTrash(mount, false).empty()) drives << WithSlash(PathFromNative(mount));
  }
  ::endmntent(table);
  return drives;
}

qint64 TrashSizeLimit(const QString& trashFolder) {
  std::string text;
  if (!ReadRegularFile(LibrariesConfigHome() + QStringLiteral("ktrashrc"), 1 << 20, &text)) return 0;
  const QString wanted = QStringLiteral("[") + NoSlash(trashFolder) + QStringLiteral("]");
  bool inGroup = false, useLimit = false;
  double percent = 0;
  for (const QString& raw : QString::fromUtf8(text.data(), qsizetype(text.size())).split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[')) {
      inGroup = line == wanted;
      continue;
    }
    if (!inGroup) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("UseSizeLimit")) useLimit = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    else if (key == QLatin1String("Percent")) percent = value.toDouble();
  }
  if (!useLimit || percent <= 0) return 0;
  struct statvfs vfs {};
  if (::statvfs(NativePath(trashFolder).c_str(), &vfs) != 0 &&
      ::statvfs(NativePath(ParentFolder(NoSlash(trashFolder))).c_str(), &vfs) != 0)
    return 0;
  return qint64(double(vfs.f_blocks) * double(vfs.f_frsize) * std::min(percent, 100.0) / 100.0);
}
