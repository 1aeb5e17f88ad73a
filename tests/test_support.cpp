#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TempFolder::TempFolder() {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tabulon-test-XXXXXX"));
  dir.setAutoRemove(false);
  path_ = dir.path() + u'/';
}

TempFolder::~TempFolder() {
  // Make everything removable again, also what a test locked down.
  QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), path_});
  QDir(path_).removeRecursively();
}

void WriteFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ApplyEnvironment(QProcess& p, const QStringList& env) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) {
    const qsizetype eq = kv.indexOf(u'=');
    const QString name = kv.left(eq), value = kv.mid(eq + 1);
    if (value.isEmpty()) e.remove(name);
    else e.insert(name, value);
  }
  p.setProcessEnvironment(e);
}

namespace {

// True once process `pid` catches SIGTERM, i.e. it can be asked to end in order.
bool CatchesTermination(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
    return mask & (quint64(1) << (15 - 1));
  }
  return false;
}
}  // namespace

int FinishProgram(QProcess& p, int timeoutMs, QString* err) {
  // Waiting on a process that has ended already reports a failure, so only a running one waits.
  if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

int RunProgram(const QString& program, const QStringList& args, const QStringList& env, QString* err) {
  QProcess p;
  ApplyEnvironment(p, env);
  p.start(program, args);
  return FinishProgram(p, 60000, err);
}

int RunProgramAndClose(const QString& program, const QStringList& args, const QStringList& env, QString* err) {
  QProcess p;
  ApplyEnvironment(p, env);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  for (int i = 0; i < 6000 && p.state() == QProcess::Running && !CatchesTermination(p.processId()); ++i)
    p.waitForFinished(10);
  // A run that ended by itself (a start-up failure) is only collected.
  if (p.state() == QProcess::Running) p.terminate();
  return FinishProgram(p, 60000, err);
}
