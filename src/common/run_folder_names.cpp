#include "common/run_folder_names.h"

#include <sys/stat.h>

#include <QDir>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/paths.h"

const char StandInKind[] = "tabulon-standin";

long RunFolderProcess(const char* name, const char* kind) {
  const size_t length = std::strlen(kind);
  if (std::strncmp(name, kind, length) != 0 || name[length] != '-') return 0;
  const char* digits = name + length + 1;
  if (*digits < '0' || *digits > '9') return 0;
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  // With kind "tabulon-standin", the name "tabulon-standin-123-Ab3x" gives 123, while
  // "tabulon-standin-123" gives 0 because no ending follows the digits.
  return pid > 0 && end && *end == '-' && end[1] != '\0' ? pid : 0;
}

bool OlderRunFolderName(const char* name, const char* kind) {
  const size_t length = std::strlen(kind);
  // True for "tabulon-xdg-Ab3x"; false for "tabulon-xdg-1-x", which has a second "-" and is the
  // form RunFolderProcess reads.
  return std::strncmp(name, kind, length) == 0 && name[length] == '-' && name[length + 1] != '\0' &&
         !std::strchr(name + length + 1, '-');
}

QString StandInRefusal(const QString& path) {
  if (!IsFullPath(path)) return QString();
  // The nearest level that is there, as the system has it: a link that leads into a stand-in
  // counts as the stand-in.
  QString existing = QDir::cleanPath(path), rest;
  struct stat st{};
  // For "/tmp/a/b" where only /tmp exists, existing ends as "/tmp" and rest as "/a/b". At worst
  // the loop stops at "/".
  while (existing.size() > 1 && ::lstat(NativePath(existing).c_str(), &st) != 0) {
    const qsizetype slash = existing.lastIndexOf(u'/');
    rest = existing.mid(slash) + rest;
    existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
  }
  char* real = ::realpath(NativePath(existing).c_str(), nullptr);
  if (!real) return QString();
  const QString whole = PathFromNative(real, std::strlen(real)) + rest;
  std::free(real);
  QString folder;
  for (const QString& part : whole.split(u'/', Qt::SkipEmptyParts)) {
    folder += u'/' + part;
    const std::string name = NativePath(part);
    for (const char* kind : {StandInKind, "tabulon-xdg", "tabulon-home"})
      if (RunFolderProcess(name.c_str(), kind) > 0)
        return DisplayPath(folder) +
               QStringLiteral(": a private folder Tabulon made for one run in place of your own folders, which goes once that "
                              "run and the programs it started are gone; choose a folder of your own");
  }
  return QString();
}
