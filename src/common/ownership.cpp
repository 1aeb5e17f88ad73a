#include "common/ownership.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtEndian>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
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

// The owner the kernel gives its own sysctl folder (host root's, rebased by no sandbox): what
// host root shows as in this namespace (the overflow uid where it is not mapped); none where that
// folder is not the kernel's proc file system (no /proc, or something else mounted there).
std::optional<uid_t> HostRootSeenAs() {
  const int fd = ::open("/proc/sys/kernel", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct statfs fs{};
  struct stat st{};
  const bool kernels = ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC && ::fstat(fd, &st) == 0;
  ::close(fd);
  return kernels ? std::optional<uid_t>(st.st_uid) : std::nullopt;
}

QByteArray IdMap(const char* file) {
  QByteArray map;
  if (FILE* f = std::fopen(file, "re")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && map.size() < (1 << 16)) map.append(buffer, qsizetype(n));
    std::fclose(f);
  }
  return map;
}

// Whether a line of an id map ("INSIDE OUTSIDE COUNT") holds `id` in its inside range (an id
// of this namespace) or in its outside range (an id of the namespace that made it).
enum class MapSide { Inside, Outside };
bool Maps(const QByteArray& idMap, unsigned long long id, MapSide side) {
  for (const QByteArray& line : idMap.split('\n')) {
    unsigned long long inside = 0, outside = 0, count = 0;
    if (std::sscanf(line.constData(), "%llu %llu %llu", &inside, &outside, &count) != 3) continue;
    const unsigned long long first = side == MapSide::Inside ? inside : outside;
    if (id >= first && id - first < count) return true;
  }
  return false;
}

// Whether a line maps the id 0 outside to 0 inside.
bool MapsZeroToZero(const QByteArray& idMap) {
  for (const QByteArray& line : idMap.split('\n')) {
    unsigned long long inside = 0, outside = 0, count = 0;
    if (std::sscanf(line.constData(), "%llu %llu %llu", &inside, &outside, &count) == 3 && inside == 0 && outside == 0 &&
        count > 0)
      return true;
  }
  return false;
}

// The namespace the process runs in, read once: whether it maps the overflow uid (an owner shown
// as that uid is then that user), whether the overflow rule holds (a sandbox where host root's
// folders show as the overflow uid), and whether it is a sandbox nested in one whose root is the
// user, made root as that root without root's group (bwrap --uid 0 --dev /dev without --gid 0).
struct NamespaceView {
  bool read = false;
  bool mapsOverflow = true;
  bool overflowRule = false;
  bool nestedRootWithoutGroup = false;
};
const NamespaceView& Namespace() {
  static const NamespaceView view = [] {
    NamespaceView v;
    const QByteArray map = IdMap("/proc/self/uid_map");
    if (map.isEmpty()) return v;  // nothing to go by: no owner counts as root's
    v.read = true;
    const std::optional<uid_t> hostRoot = HostRootSeenAs();
    v.mapsOverflow = Maps(map, OverflowUid(), MapSide::Inside);
    v.overflowRule = ownership_detail::OverflowRuleHolds(map, OverflowUid(), hostRoot);
    v.nestedRootWithoutGroup = MapsZeroToZero(map) && hostRoot == OverflowUid() && !v.mapsOverflow &&
                               !MapsZeroToZero(IdMap("/proc/self/gid_map"));
    return v;
  }();
  return view;
}

// The access ACL of the level open as `fd` into *value: 1, 0 when it has none, or -1 with errno
// when that cannot be told. An O_PATH descriptor answers no attribute call, so its /proc path is
// asked (the getxattr that follows that path; the "l" variant would ask the magic link itself,
// which has no ACL).
int ReadAccessAcl(int fd, const struct stat& st, QByteArray* value) {
  static const char name[] = "system.posix_acl_access";
  int own = -1;  // a descriptor opened here, closed at the end
  const int flags = ::fcntl(fd, F_GETFL);
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  auto get = [&](void* into, size_t size) {
    if (own >= 0) return ::fgetxattr(own, name, into, size);
    if (flags >= 0 && !(flags & O_PATH)) return ::fgetxattr(fd, name, into, size);
    return ::getxattr(self, name, into, size);
  };
  ssize_t n = get(nullptr, 0);
  // Without /proc, a folder is opened for reading to be asked.
  if (n < 0 && errno == ENOENT && (flags < 0 || (flags & O_PATH)) && S_ISDIR(st.st_mode) &&
      ::access("/proc/self/fd", F_OK) != 0) {
    own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return -1;
    n = get(nullptr, 0);
  }
  // The ACL may change between the two calls: its size is asked again while it grows.
  for (int attempt = 0; n > 0; ++attempt) {
    value->resize(qsizetype(n));
    const ssize_t got = get(value->data(), size_t(n));
    if (got >= 0) {
      value->resize(qsizetype(got));
      break;
    }
    n = errno == ERANGE && attempt < 4 ? get(nullptr, 0) : -1;
  }
  if (n == 0) value->clear();
  const int e = errno;
  if (own >= 0) ::close(own);
  errno = e;
  if (n >= 0) return 1;
  if (errno == ENODATA || errno == EOPNOTSUPP) return 0;
  return -1;
}

// The entries of an access ACL as the kernel hands it out (acl(5), its extended attribute): a
// version (2), then entries of a tag, its permissions and an id, all little-endian.
constexpr quint16 AclUser = 0x02, AclGroupObject = 0x04, AclGroup = 0x08, AclMask = 0x10;
constexpr quint16 AclKnownTags = 0x01 | AclUser | AclGroupObject | AclGroup | AclMask | 0x20;
constexpr quint16 AclWrite = 2;
struct AclEntry {
  quint16 tag, permissions;
  quint32 id;
};

// The setfacl spelling of permissions: "r-x".
QString AclPermissions(quint16 permissions) {
  QString text = QStringLiteral("---");
  if (permissions & 4) text[0] = u'r';
  if (permissions & 2) text[1] = u'w';
  if (permissions & 1) text[2] = u'x';
  return text;
}

// The entries of `value` and its mask (the group bits' part, 7 without a mask entry); false
// when it is no ACL of the known form.
bool ParseAcl(const QByteArray& value, std::vector<AclEntry>* entries, quint16* mask) {
  constexpr qsizetype header = 4, entrySize = 8;
  if (value.size() < header || (value.size() - header) % entrySize != 0 || qFromLittleEndian<quint32>(value.constData()) != 2)
    return false;
  *mask = 7;
  for (qsizetype at = header; at < value.size(); at += entrySize) {
    const char* entry = value.constData() + at;
    const AclEntry e{qFromLittleEndian<quint16>(entry), qFromLittleEndian<quint16>(entry + 2),
                     qFromLittleEndian<quint32>(entry + 4)};
    if (!(e.tag & AclKnownTags) || (e.tag & (e.tag - 1))) return false;  // one known tag
    if (e.tag == AclMask) *mask = e.permissions;
    entries->push_back(e);
  }
  return true;
}

// The permissions an ACL's entry for the owning group gives under its mask; false when `value`
// is no ACL of the known form or has no such entry.
bool OwningGroupPermissions(const QByteArray& value, quint16* permissions) {
  std::vector<AclEntry> entries;
  quint16 mask = 7;
  if (!ParseAcl(value, &entries, &mask)) return false;
  for (const AclEntry& e : entries)
    if (e.tag == AclGroupObject) {
      *permissions = e.permissions & mask & 7;
      return true;
    }
  return false;
}

}  // namespace

namespace ownership_detail {
bool AclWriters(const QByteArray& value, gid_t owningGroup, QStringList* whom, QStringList* without) {
  std::vector<AclEntry> entries;
  quint16 mask = 7;
  if (!ParseAcl(value, &entries, &mask)) return false;
  for (const AclEntry& e : entries) {
    if (!(e.permissions & mask & AclWrite)) continue;
    QString who, entry;
    if (e.tag == AclUser && e.id != ::geteuid() && e.id != 0) {
      who = QStringLiteral("the user ") + UserNameOrNumber(e.id);
      entry = QStringLiteral("u:") + UserNameOrNumber(e.id) + u':';
    } else if (e.tag == AclGroup && !IsOwnPrivateGroup(gid_t(e.id))) {
      who = QStringLiteral("the group ") + GroupNameOrNumber(e.id);
      entry = QStringLiteral("g:") + GroupNameOrNumber(e.id) + u':';
    } else if (e.tag == AclGroupObject && !IsOwnPrivateGroup(owningGroup)) {
      who = QStringLiteral("its group ") + GroupNameOrNumber(owningGroup);
      entry = QStringLiteral("g::");
    } else {
      continue;
    }
    whom->append(who);
    without->append(entry + AclPermissions(e.permissions & ~AclWrite));
  }
  return true;
}
}  // namespace ownership_detail

namespace {

// sudo -E keeps the HOME and the XDG folders of the user who called it, whoever it runs as.
bool CalledBySudoAs(uid_t owner) {
  if (owner == ::geteuid()) return false;
  const char* sudoUid = std::getenv("SUDO_UID");
  if (!sudoUid || !*sudoUid) return false;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(sudoUid, &end, 10);
  return end && !*end && uid_t(uid) == owner;
}

// `ownerRemedy`: what makes the owner no other user, where the caller knows (a sandbox's set-up).
QString JudgeLevel(int fd, const struct stat& st, bool ownerIsRoot, const QString& shown, QString* remedyOut,
                   const QString& ownerRemedy = QString()) {
  QString reason, remedy;
  const QString path = ShellWord(shown);
  // What others may have changed stays when their write goes: it is looked at first.
  const QString check = S_ISDIR(st.st_mode) ? QStringLiteral("check what is in it, then ") : QStringLiteral("check it, then ");
  if (!ownerIsRoot && st.st_uid != ::geteuid() && st.st_uid != 0) {
    reason = QStringLiteral("it belongs to ") + OtherOwner(st.st_uid);
    remedy = SudoCallersRemedy(st.st_uid);
    if (remedy.isEmpty()) remedy = ownerRemedy;
    if (remedy.isEmpty() && !S_ISDIR(st.st_mode) && !shown.isEmpty()) remedy = QStringLiteral("remove it: rm ") + path;
  } else if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    return QString();
  } else if (st.st_mode & S_IWOTH) {
    reason = QStringLiteral("other users can write in it");
    remedy = check + QStringLiteral("remove their write: chmod go-w ") + path;
  } else if (st.st_mode & S_IWGRP) {
    // With an access ACL the group bits are its mask: its entries say who may write.
    QByteArray acl;
    const int hasAcl = ReadAccessAcl(fd, st, &acl);
    QStringList whom, without;
    if (hasAcl < 0) {
      reason = QStringLiteral("cannot tell whether an ACL lets other users write in it: ") + Reason(errno);
    } else if (hasAcl > 0 && !ownership_detail::AclWriters(acl, st.st_gid, &whom, &without)) {
      reason = QStringLiteral("its ACL is of a form not known here");
      remedy = check + QStringLiteral("remove the ACL: setfacl -b ") + path;
    } else if (!whom.isEmpty()) {
      reason = QStringLiteral("its ACL lets ") + whom.join(QStringLiteral(" and ")) + QStringLiteral(" write in it");
      remedy = check + QStringLiteral("remove that write: setfacl -m ") + ShellWord(without.join(u',')) + u' ' + path;
    } else if (hasAcl == 0 && !IsOwnPrivateGroup(st.st_gid)) {
      reason = QStringLiteral("the group ") + GroupNameOrNumber(st.st_gid) + QStringLiteral(" can write in it");
      remedy = check + QStringLiteral("remove the group's write: chmod g-w ") + path;
    }
  }
  if (shown.isEmpty()) remedy.clear();
  if (remedyOut) *remedyOut = remedy;
  if (reason.isEmpty() || remedy.isEmpty()) return reason;
  return reason + QStringLiteral("; ") + remedy;
}

}  // namespace

QString UserNameInDatabase(uid_t uid) {
  return NameFromDatabase<passwd>(
      [uid](passwd* entry, char* buffer, size_t size, passwd** found) { return ::getpwuid_r(uid, entry, buffer, size, found); },
      [](const passwd& entry) { return entry.pw_name; });
}

QString GroupNameInDatabase(gid_t gid) {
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

QString UserNameOrNumber(quint32 uid) { return CachedName(uid_t(uid), [](uid_t id) { return UserNameInDatabase(id); }); }

QString GroupNameOrNumber(quint32 gid) { return CachedName(gid_t(gid), [](gid_t id) { return GroupNameInDatabase(id); }); }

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

mode_t ModeWithoutAcl(int fd, const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  QByteArray acl;
  const int hasAcl = ReadAccessAcl(fd, st, &acl);
  if (hasAcl == 0) return mode;
  quint16 group = 0;
  if (hasAcl < 0 || !OwningGroupPermissions(acl, &group)) return 0600;
  return (mode & ~mode_t(070)) | (mode_t(group) << 3);
}

QString OthersMayChange(int fd, const struct stat& st, const QString& shown, QString* remedy) {
  return JudgeLevel(fd, st, false, shown, remedy);
}

QString OthersMayChangeOnTheWay(int fd, const struct stat& st, const struct stat* parent, const QString& shown,
                                QString* remedy) {
  // Root's folder as a sandbox shows it: the overflow uid where root is not mapped, in a folder
  // that only its owner may change (so not one of a user's own in /tmp).
  const bool rootsShape = S_ISDIR(st.st_mode) && st.st_uid == OverflowUid() && st.st_uid != ::geteuid() &&
                          (!parent || (S_ISDIR(parent->st_mode) && !(parent->st_mode & (S_ISVTX | S_IWGRP | S_IWOTH))));
  // Made root as the root of a sandbox it is nested in, the user is not told from host root; a
  // sandbox that makes root's group the user's too is not nested (bubblewrap nests one to keep
  // the user's group while it mounts /dev).
  const QString ownerRemedy = rootsShape && Namespace().nestedRootWithoutGroup
                                  ? QStringLiteral("start the sandbox with root's group too (bwrap --uid 0 --gid 0)")
                                  : QString();
  return JudgeLevel(fd, st, rootsShape && Namespace().overflowRule, shown, remedy, ownerRemedy);
}

QString SudoCallersRemedy(uid_t owner) { return CalledBySudoAs(owner) ? QStringLiteral("run sudo without -E") : QString(); }

QString OtherOwner(uid_t uid) {
  const QString name = UserNameOrNumber(uid);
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
bool OverflowRuleHolds(const QByteArray& uidMap, uid_t overflow, std::optional<uid_t> hostRootSeenAs) {
  // The overflow uid mapped is a user of its own; 0 mapped to 0 is the host's root mapped (or a
  // nested namespace's parent root made root, not told from it: refused either way).
  if (Maps(uidMap, overflow, MapSide::Inside) || MapsZeroToZero(uidMap)) return false;
  // Host root seen as an id of this namespace is mapped, whatever the columns say (a namespace
  // made inside one where root ran unshare --map-user).
  if (hostRootSeenAs && *hostRootSeenAs != overflow) return false;
  // Outside 0 mapped to another id inside: host root made a user (unshare --map-user=1000 run by
  // root), or the user made that id in a namespace nested in one where it is root (bubblewrap
  // mounting /dev); only what host root shows as tells them apart, and without it nothing counts
  // as root's.
  if (Maps(uidMap, 0, MapSide::Outside)) return hostRootSeenAs.has_value();
  return true;
}
}  // namespace ownership_detail
