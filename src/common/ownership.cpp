#include "common/ownership.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

QString Reason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

// The account database's name for one id (`lookup` is getpwuid_r or getgrgid_r with the id);
// the buffer grows as the entry asks.
template <typename Entry, typename Lookup, typename Name>
QString NameFromDatabase(Lookup lookup, Name name) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    const char* text = rc == 0 && found ? name(*found) : nullptr;
    return text && *text ? QString::fromUtf8(text) : QString();
  }
}

// What the kernel shows for an owner a user namespace does not map.
uid_t OverflowUid() {
  static const uid_t overflow = [] {
    uid_t value = 65534;
    if (FILE* f = std::fopen("/proc/sys/kernel/overflowuid", "re")) {
      unsigned long read = 0;
      if (std::fscanf(f, "%lu", &read) == 1) value = uid_t(read);
      std::fclose(f);
    }
    return value;
  }();
  return overflow;
}

QByteArray UidMap() {
  QByteArray map;
  if (FILE* f = std::fopen("/proc/self/uid_map", "re")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && map.size() < (1 << 16)) map.append(buffer, qsizetype(n));
    std::fclose(f);
  }
  return map;
}

// Whether the uid map maps the id `id` (inside the namespace) at all.
bool Maps(const QByteArray& uidMap, uid_t id) {
  for (const QByteArray& line : uidMap.split('\n')) {
    unsigned long inside = 0, outside = 0, count = 0;
    if (std::sscanf(line.constData(), "%lu %lu %lu", &inside, &outside, &count) != 3) continue;
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

// The namespace the process runs in, read once: whether it maps the overflow uid (an owner shown
// as that uid is then that user), and whether it maps neither that nor root (a sandbox of one
// user, where root's folders show as the overflow uid).
struct NamespaceView {
  bool read = false;
  bool mapsOverflow = true;
  bool neitherRootNorOverflow = false;
};
const NamespaceView& Namespace() {
  static const NamespaceView view = [] {
    NamespaceView v;
    const QByteArray map = UidMap();
    if (map.isEmpty()) return v;  // nothing to go by: no owner counts as root's
    v.read = true;
    v.mapsOverflow = Maps(map, OverflowUid());
    v.neitherRootNorOverflow = ownership_detail::MapsNeitherRootNorOverflow(map, OverflowUid());
    return v;
  }();
  return view;
}

// Whether the level open as `fd` has an access ACL: 1, 0, or -1 with errno when that cannot be
// told. An O_PATH descriptor answers no attribute call, so its /proc path is asked (the getxattr
// that follows that path; the "l" variant would ask the magic link itself, which has no ACL).
int HasAccessAcl(int fd, const struct stat& st) {
  static const char name[] = "system.posix_acl_access";
  const int flags = ::fcntl(fd, F_GETFL);
  ssize_t n;
  if (flags >= 0 && !(flags & O_PATH)) {
    n = ::fgetxattr(fd, name, nullptr, 0);
  } else {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    n = ::getxattr(self, name, nullptr, 0);
    // Without /proc, a folder is opened for reading to be asked.
    if (n < 0 && errno == ENOENT && S_ISDIR(st.st_mode) && ::access("/proc/self/fd", F_OK) != 0) {
      const int folder = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return -1;
      n = ::fgetxattr(folder, name, nullptr, 0);
      const int e = errno;
      ::close(folder);
      errno = e;
    }
  }
  if (n >= 0) return 1;
  if (errno == ENODATA || errno == EOPNOTSUPP) return 0;
  return -1;
}

// sudo -E keeps the HOME and the XDG folders of the user who called it: a level of that user's
// is refused for root, and sudo without -E gives root its own.
bool CalledBySudoAs(uid_t owner) {
  if (::geteuid() != 0) return false;
  const char* sudoUid = std::getenv("SUDO_UID");
  if (!sudoUid || !*sudoUid) return false;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(sudoUid, &end, 10);
  return end && !*end && uid_t(uid) == owner;
}

QString Judge(int fd, const struct stat& st, bool ownerIsRoot, const QString& shown, QString* remedyOut) {
  QString reason, remedy;
  const QString path = ShellWord(shown);
  // What others may have changed stays when their write goes: it is looked at first.
  const QString check = S_ISDIR(st.st_mode) ? QStringLiteral("check what is in it, then ") : QStringLiteral("check it, then ");
  if (!ownerIsRoot && st.st_uid != ::geteuid() && st.st_uid != 0) {
    reason = QStringLiteral("it belongs to ") + OtherOwner(st.st_uid);
    if (CalledBySudoAs(st.st_uid)) remedy = QStringLiteral("run sudo without -E");
    else if (!S_ISDIR(st.st_mode) && !shown.isEmpty()) remedy = QStringLiteral("remove it: rm ") + path;
  } else if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    return QString();
  } else if (st.st_mode & S_IWOTH) {
    reason = QStringLiteral("other users can write in it");
    remedy = check + QStringLiteral("remove their write: chmod go-w ") + path;
  } else if (st.st_mode & S_IWGRP) {
    // With an access ACL the group bits are its mask: any user or group it names may write.
    const int acl = HasAccessAcl(fd, st);
    if (acl < 0) {
      reason = QStringLiteral("cannot tell whether an ACL lets other users write in it: ") + Reason(errno);
    } else if (acl > 0) {
      reason = QStringLiteral("its ACL lets other users or groups write in it");
      remedy = check + QStringLiteral("remove the ACL: setfacl -b ") + path;
    } else if (!IsOwnPrivateGroup(st.st_gid)) {
      reason = QStringLiteral("the group ") + GroupNameOfGid(st.st_gid) + QStringLiteral(" can write in it");
      remedy = check + QStringLiteral("remove the group's write: chmod g-w ") + path;
    }
  }
  if (shown.isEmpty()) remedy.clear();
  if (remedyOut) *remedyOut = remedy;
  if (reason.isEmpty() || remedy.isEmpty()) return reason;
  return reason + QStringLiteral("; ") + remedy;
}

}  // namespace

QString UserNameOf(uid_t uid) {
  return NameFromDatabase<passwd>(
      [uid](passwd* entry, char* buffer, size_t size, passwd** found) { return ::getpwuid_r(uid, entry, buffer, size, found); },
      [](const passwd& entry) { return entry.pw_name; });
}

QString GroupNameOf(gid_t gid) {
  return NameFromDatabase<group>(
      [gid](group* entry, char* buffer, size_t size, group** found) { return ::getgrgid_r(gid, entry, buffer, size, found); },
      [](const group& entry) { return entry.gr_name; });
}

namespace {

// Owners repeat across a listing; one look-up per user or group is enough. A name the database
// does not know is shown as the number. Each caller passes its own lambda, so users and groups
// (both unsigned int) get a table each.
template <typename Id, typename LookUp>
QString CachedName(Id id, LookUp lookUp) {
  thread_local std::unordered_map<Id, QString> names;
  const auto known = names.find(id);
  if (known != names.end()) return known->second;
  QString name = lookUp(id);
  if (name.isEmpty()) name = QString::number(id);
  names.emplace(id, name);
  return name;
}

}  // namespace

QString UserNameOfUid(quint32 uid) { return CachedName(uid_t(uid), [](uid_t id) { return UserNameOf(id); }); }

QString GroupNameOfGid(quint32 gid) { return CachedName(gid_t(gid), [](gid_t id) { return GroupNameOf(id); }); }

bool IsOwnPrivateGroup(gid_t gid) {
  std::vector<char> buffer(16384);
  passwd user {};
  passwd* me = nullptr;
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size() / 2, &me) != 0 || !me || me->pw_gid != gid) return false;
  group entry {};
  group* found = nullptr;
  char* groupBuffer = buffer.data() + buffer.size() / 2;
  if (::getgrgid_r(gid, &entry, groupBuffer, buffer.size() / 2, &found) != 0 || !found) return false;
  if (std::strcmp(found->gr_name, me->pw_name) != 0) return false;
  for (char** member = found->gr_mem; member && *member; ++member)
    if (std::strcmp(*member, me->pw_name) != 0) return false;
  // Nobody else may have it as the primary group either (the account database's own users; the
  // answer is kept, since folders are judged level by level).
  static std::mutex lock;
  static std::map<std::pair<uid_t, gid_t>, bool> known;
  const std::lock_guard<std::mutex> hold(lock);
  const auto key = std::make_pair(::geteuid(), gid);
  if (auto it = known.find(key); it != known.end()) return it->second;
  bool alone = true;
  ::setpwent();
  passwd other {};
  passwd* next = nullptr;
  std::vector<char> otherBuffer(16384);
  while (alone && ::getpwent_r(&other, otherBuffer.data(), otherBuffer.size(), &next) == 0 && next)
    if (next->pw_gid == gid && next->pw_uid != me->pw_uid) alone = false;
  ::endpwent();
  known[key] = alone;
  return alone;
}

QString OthersMayChange(int fd, const struct stat& st, const QString& shown, QString* remedy) {
  return Judge(fd, st, false, shown, remedy);
}

QString OthersMayChangeOnTheWay(int fd, const struct stat& st, const struct stat* parent, const QString& shown,
                                QString* remedy) {
  // Root's folder as a sandbox shows it: the overflow uid where root is not mapped, in a folder
  // that only its owner may change (so not one of a user's own in /tmp).
  const bool asRoot = S_ISDIR(st.st_mode) && st.st_uid == OverflowUid() && st.st_uid != ::geteuid() &&
                      Namespace().neitherRootNorOverflow &&
                      (!parent || (S_ISDIR(parent->st_mode) && !(parent->st_mode & (S_ISVTX | S_IWGRP | S_IWOTH))));
  return Judge(fd, st, asRoot, shown, remedy);
}

QString OtherOwner(uid_t uid) {
  const QString name = UserNameOfUid(uid);
  if (uid == OverflowUid() && Namespace().read && !Namespace().mapsOverflow)
    return QStringLiteral("a user outside this user namespace (shown as ") + name + u')';
  return QStringLiteral("another user (") + name + u')';
}

QString WithAlternative(const QString& reason, const QString& levelRemedy, const QString& alternative) {
  if (reason.isEmpty() || alternative.isEmpty()) return reason;
  return reason + (levelRemedy.isEmpty() ? QStringLiteral("; ") : QStringLiteral(", or ")) + alternative;
}

QString ShellWord(const QString& path) {
  bool plain = !path.isEmpty();
  for (const QChar c : path)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("/._+-=,:@%").contains(c)) plain = false;
  if (plain) return path;
  QString quoted = path;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

namespace ownership_detail {
bool MapsNeitherRootNorOverflow(const QByteArray& uidMap, uid_t overflow) {
  return !Maps(uidMap, 0) && !Maps(uidMap, overflow);
}
}  // namespace ownership_detail
