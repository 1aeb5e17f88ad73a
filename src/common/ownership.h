#pragma once
// Who owns a file or folder, and whether anyone but the user and root may change it: the
// judgement behind the program's own folders and the settings read from them (SaveFolder::OpenOwn
// and OpenOwnFile in common/file_save.h walk a path and ask it of every level), and the names of
// users and groups wherever the program shows an owner.
//
// What counts as "others may change it", as ssh judges ~/.ssh:
// - another owner than the user or root;
// - write permission for others;
// - write permission for a group other than the user's own private group (the user's primary
//   group, named as the user, with no other member and nobody else's primary group);
// - with an access ACL (whose mask the mode's group bits then are), write that the mask lets
//   through for a named user other than the user and root, a named group other than the user's
//   own private group, or the owning group when it is not that group. NFSv4 and CIFS ACLs are not
//   read.
// A sticky folder open to all passes: there only the owner of an entry may rename or remove it,
// and every entry on the way is judged in its turn.
//
// Inside a user namespace that maps only some users (a sandbox: unshare -U, bubblewrap), every
// owner it does not map, root's files among them, shows as the overflow uid. There a folder on the
// way to one of the program's own (never that folder itself, a file, or a link) that the overflow
// uid owns counts as root's when host root is not mapped and the overflow uid is not either, and
// the folder it lies in is neither sticky nor writable by its group or others ("/" has none): so
// "/", "/home", "/tmp" pass and a folder of an unmapped user in /tmp does not. Another user's
// folder below a root-owned folder is not told from root's there. Host root counts as mapped
// where the map puts 0 outside on 0 inside (also a nested namespace's parent root made root: not
// told from it, and refused; the refusal names what the sandbox needs then), and wherever the
// kernel's own sysctl folder shows host root as an id of the namespace; where the map puts 0
// outside on another id (root's unshare --map-user, or a user's namespace nested in one where it
// is root), only that folder tells, and without it nothing counts as root's.
//
// A refusal says what is wrong and, where the user can mend it at that level, how ("remove their
// write: chmod go-w PATH"; for an ACL entry "setfacl -m u:NAME:r-x PATH", its other permissions
// kept), in one line: "reason; remedy".
#include <sys/stat.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>

// The name of a user or group as the account database has it; empty when it has none.
QString UserNameInDatabase(uid_t uid);
QString GroupNameInDatabase(gid_t gid);
// The same, or the decimal id when there is no name (looked up once per id and thread).
QString UserNameOrNumber(quint32 uid);
QString GroupNameOrNumber(quint32 gid);

// Whether `gid` is the effective user's own private group (see above): only the user can write
// where only it may.
bool IsOwnPrivateGroup(gid_t gid);

// Why others than the user and root may change the file or folder open as `fd` (any descriptor,
// O_PATH ones too) with the status `st`, with the remedy where there is one; empty when they may
// not. `shown` is its path as a remedy names it; *remedy, when given, gets the remedy alone
// (empty when the user cannot mend it there). An ACL that cannot be looked at refuses.
QString OthersMayChange(int fd, const struct stat& st, const QString& shown, QString* remedy = nullptr);
// The mode the file open as `fd` (any descriptor), with the status `st`, keeps when its access
// ACL goes, so that nobody gains by it: the owning group gets what the ACL's entry for it gave
// under the mask (the mode's group bits are that mask while the ACL is there); 0600 where it has
// an ACL that cannot be read or is of a form not known here; the mode as it is without an ACL.
mode_t ModeWithoutAcl(int fd, const struct stat& st);
// The same for a folder on the way to one of the program's own, with the status of the folder it
// was reached from (`parent`; null for "/"): an owner a user namespace does not map may count as
// root's there, as said above.
QString OthersMayChangeOnTheWay(int fd, const struct stat& st, const struct stat* parent, const QString& shown,
                                QString* remedy = nullptr);
// How a refusal names the owner `uid` of a level or link: "another user (NAME)", or, inside a
// user namespace, "a user outside this user namespace (shown as NAME)" for an owner it does not
// map.
QString OtherOwner(uid_t uid);
// "run sudo without -E" where `owner` is the user who called sudo and not the user it runs as:
// sudo -E kept that user's HOME and XDG folders. Empty otherwise.
QString SudoCallersRemedy(uid_t owner);
// `reason` (a refusal as above) with a remedy the caller knows more about than the level (which
// variable names the folder): "; ALTERNATIVE" after a reason that gave none, ", or ALTERNATIVE"
// after one that did (`levelRemedy`: what the level's judgement gave).
QString WithAlternative(const QString& reason, const QString& levelRemedy, const QString& alternative);
// A path as one word of a shell command: as it is where it needs no quotes, else in single quotes.
QString ShellWord(const QString& path);

namespace ownership_detail {
// The namespace's view, for tests: whether the overflow rule above holds for the uid map
// `uidMap` (as /proc/self/uid_map has it), the overflow uid, and what host root shows as (the
// owner of the kernel's sysctl folder; none when it cannot be looked at).
bool OverflowRuleHolds(const QByteArray& uidMap, uid_t overflow, std::optional<uid_t> hostRootSeenAs);
// Who may write where the access ACL `value` (as its extended attribute holds it) lies, owned by
// the group `owningGroup`: the entries whose write the mask lets through, of a named user other
// than the user and root, a named group other than the user's own private group, or the owning
// group when it is not that group, named in *whom ("the user nobody"), with the setfacl entries
// that take that write away and keep their other permissions in *without ("u:nobody:r-x"). False
// when `value` is no ACL of the known form.
bool AclWriters(const QByteArray& value, gid_t owningGroup, QStringList* whom, QStringList* without);
}  // namespace ownership_detail
