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

int RunProgram(const QString& program, const QStringList& args, const QStringList& env, QString* err) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) {
    const qsizetype eq = kv.indexOf(u'=');
    const QString name = kv.left(eq), value = kv.mid(eq + 1);
    if (value.isEmpty()) e.remove(name);
    else e.insert(name, value);
  }
  p.setProcessEnvironment(e);
  p.start(program, args);
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}
