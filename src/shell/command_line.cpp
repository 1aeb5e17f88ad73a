#include "shell/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/failure_line.h"
#include "common/paths.h"
#include "platform/gui/requester.h"
#include "shell/state.h"
#include "ui/gadget_build.h"

namespace {

QString CurrentFolder() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return QStringLiteral("/");
  return PathFromNative(std::string(buffer));
}

bool IsRegularFile(const QString& path) {
  struct stat st{};
  return !path.isEmpty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The message names the parameter and, on a line of its own, why it cannot be taken.
void ParameterError(const char* textKey, const QString& parameter) {
  struct stat st{};
  QString why;
  if (parameter.isEmpty()) why = ErrorText(ENOENT);
  else if (::stat(NativePath(parameter).c_str(), &st) != 0) why = ErrorText(errno);
  else if (qstrcmp(textKey, "TXT00005") == 0) why = ErrorText(ENOTDIR);
  else why = S_ISDIR(st.st_mode) ? ErrorText(EISDIR) : QStringLiteral("not a regular file");
  MessageRequester(T("TXT00001"), T(textKey) + QStringLiteral("\r\n") + DisplayPath(parameter) + QStringLiteral("\r\n") + why,
                   ReqOk | ReqIconError);
}

}  // namespace

QStringList CommandLineParameters(int argc, char** argv) {
  QStringList parameters;
  // The toolkit takes its own options out and ends the shortened list with a null.
  for (int i = 1; i < argc && argv[i]; ++i) parameters << PathFromNative(std::string(argv[i]));
  return parameters;
}

bool IsBatchParameter(const QString& parameter) {
  return parameter.startsWith(QStringLiteral("output,"), Qt::CaseInsensitive);
}

QString AbsolutePath(const QString& path) {
  QString full = path.startsWith(u'/') ? path : WithSlash(CurrentFolder()) + path;
  const QStringList parts = full.split(u'/');
  if (parts.contains(QStringLiteral(".."))) {
    // ".." after a symbolic link leads where the link's target has its parent, which the text
    // alone does not tell.
    if (char* real = ::realpath(NativePath(full).c_str(), nullptr)) {
      full = PathFromNative(std::string(real));
      std::free(real);
      return full;
    }
  }
  return QDir::cleanPath(full);
}

bool ReadCommandLine(const QStringList& parameters) {
  BatchOutputKind.clear();
  BatchOutputTarget.clear();
  StartArgConfigFile.clear();
  StartArgFolder.clear();
  BatchMode = 0;
  for (const QString& p : parameters) {
    if (IsBatchParameter(p)) {
      BatchOutputKind = p.section(u',', 1, 1).trimmed().toLower();
      const qsizetype second = p.indexOf(u',', p.indexOf(u',') + 1);
      if (second >= 0) {
        // An absolute target begins with "/", so blanks before it were only typed after the comma.
        QString target = p.mid(second + 1);
        while (target.startsWith(u' ')) target.remove(0, 1);
        BatchOutputTarget = target;
      }
      BatchMode = 1;
    } else if (ExtensionPart(p).toLower() == u"tbu") {
      if (!IsRegularFile(p)) {
        ParameterError("TXT00004", p);
        return false;
      }
      StartArgConfigFile = AbsolutePath(p);
    } else {
      if (!IsExistingFolder(p)) {
        ParameterError("TXT00005", p);
        return false;
      }
      StartArgFolder = WithSlash(AbsolutePath(p));
    }
  }
  return true;
}
