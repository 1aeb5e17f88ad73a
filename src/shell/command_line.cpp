#include "shell/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/paths.h"
#include "platform/gui/requester.h"
#include "shell/batch_output.h"
#include "ui/gadget_build.h"

namespace {

QString CurrentFolder() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return QStringLiteral("/");
  return PathFromNative(std::string(buffer));
}

// Whether nothing at all is there (no entry, or a link that leads nowhere). Whatever is there is
// left to the settings reader, which says why it cannot be read (a folder, a FIFO, a device, no
// permission) without ever opening what is no regular file.
bool IsMissing(const QString& path) {
  struct stat st{};
  return path.isEmpty() || (::stat(NativePath(path).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

// The message names the parameter and, on a line of its own, why it cannot be taken.
// (A configuration is refused here only when it is not there at all.)
void ParameterError(Text::TextKey textKey, const QString& parameter) {
  struct stat st{};
  QString why;
  if (parameter.isEmpty()) why = ErrorText(ENOENT);
  else if (::stat(NativePath(parameter).c_str(), &st) != 0) why = ErrorText(errno);
  else why = ErrorText(ENOTDIR);  // a folder parameter that is there but is no folder
  MessageRequester(T(Text::TXT00001), T(textKey) + QStringLiteral("\r\n") + DisplayPath(parameter) + QStringLiteral("\r\n") + why,
                   ReqOk | ReqIconError);
}

// The batch word's own text: TABs and double quotes removed, then the outer blanks.
QString BatchWordText(const QString& parameter) {
  QString p = parameter;
  p.remove(u'\t');
  p.remove(u'"');
  while (p.startsWith(u' ')) p.remove(0, 1);
  while (p.endsWith(u' ')) p.chop(1);
  return p;
}

// The target of a batch parameter: what follows its second comma, without the blanks, TABs and
// quotes at either end; empty without a second comma.
QString BatchTargetOf(const QString& parameter) {
  const qsizetype first = parameter.indexOf(u',');
  const qsizetype second = first < 0 ? -1 : parameter.indexOf(u',', first + 1);
  if (second < 0) return QString();
  QString target = parameter.mid(second + 1);
  auto outer = [](QChar c) { return c == u' ' || c == u'\t' || c == u'"'; };
  while (!target.isEmpty() && outer(target.front())) target.remove(0, 1);
  while (!target.isEmpty() && outer(target.back())) target.chop(1);
  return target;
}

bool IsOption(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

EarlyArguments ReadEarlyArguments(int argc, char** argv) {
  EarlyArguments early;
  int end = argc;
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (IsOption(argv[i], "--")) {
      end = i;
      for (int j = i + 1; j < argc && argv[j]; ++j) early.afterOptions << PathFromNative(std::string(argv[j]));
      break;
    }
    if (IsOption(argv[i], "--help") || IsOption(argv[i], "-h")) early.help = true;
    else if (IsOption(argv[i], "--version")) early.version = true;
    else if (IsBatchParameter(PathFromNative(std::string(argv[i])))) early.batch = true;
  }
  early.beforeOptionsEnd = end;
  return early;
}

QString UsageText() { return T(Text::TXT00530) + QStringLiteral("\n\n") + T(Text::TXT00531) + u'\n'; }

QString VersionText() { return T(Text::Version_Name) + u'\n'; }

QStringList CommandLineParameters(int argc, char** argv) {
  QStringList parameters;
  // The toolkit takes its own options out and ends the shortened list with a null.
  for (int i = 1; i < argc && argv[i]; ++i) parameters << PathFromNative(std::string(argv[i]));
  return parameters;
}

bool IsBatchParameter(const QString& parameter) {
  const QString p = BatchWordText(parameter);
  if (!p.startsWith(QStringLiteral("output"), Qt::CaseInsensitive)) return false;
  return p.size() == 6 || p[6] == u',' || p[6] == u' ';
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

int ReadCommandLine(const QStringList& parameters, qsizetype literalFrom) {
  BatchOutputKind.clear();
  BatchOutputTarget.clear();
  StartArgConfigFile.clear();
  StartArgFolder.clear();
  BatchMode = 0;
  const qsizetype literal = literalFrom < 0 ? parameters.size() : literalFrom;
  auto isBatch = [&](qsizetype i) { return i < literal && IsBatchParameter(parameters[i]); };
  // One run makes one output: of two, neither would be known to be the one meant.
  QStringList outputs;
  for (qsizetype i = 0; i < parameters.size(); ++i)
    if (isBatch(i)) outputs << BatchWordText(parameters[i]);
  if (outputs.size() > 1) {
    BatchMode = 1;
    return RefuseBatchOutput(QString(), QStringLiteral("the command line names %1 outputs (%2); a run makes one")
                                 .arg(outputs.size())
                                 .arg(outputs.join(QStringLiteral(", "))));
  }
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    const QString& p = parameters[i];
    if (isBatch(i)) {
      BatchOutputKind = BatchWordText(p).toLower().section(u',', 1, 1).trimmed();
      BatchOutputTarget = BatchTargetOf(p);
      BatchMode = 1;
    } else if (ExtensionPart(p).toLower() == u"tbu") {
      if (IsMissing(p)) {
        ParameterError(Text::TXT00004, p);
        return 1;
      }
      StartArgConfigFile = AbsolutePath(p);
    } else {
      if (!IsExistingFolder(p)) {
        ParameterError(Text::TXT00005, p);
        return 1;
      }
      StartArgFolder = WithSlash(AbsolutePath(p));
    }
  }
  return 0;
}
