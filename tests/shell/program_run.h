#pragma once
// Runs of the real program, each sandbox with its own settings and work folders, so that runs
// side by side are separate instances.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <memory>

#include "test_support.h"

namespace programtest {

struct Sandbox {
  TempFolder root;
  Sandbox() {
    QDir().mkpath(root.file("config"));
    QDir().mkpath(root.file("tmp"));
  }
  QString file(const QString& name) const { return root.file(name); }
  QString folder(const QString& name) const {
    QDir().mkpath(root.file(name));
    return root.file(name) + u'/';
  }
  QString workDir() const { return root.file("tmp/tabulon-") + QString::number(::geteuid()) + u'/'; }
  QString settingsFile() const { return root.file("config/tabulon/Tabulon.prefs"); }
  QString socket() const { return workDir() + QStringLiteral("Tabulon.socket"); }

  // Starts the program with `args` in `cwd` (the sandbox's root by default).
  std::unique_ptr<QProcess> Start(const QStringList& args, const QString& cwd = QString()) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", root.file("config"));
    e.insert("TMPDIR", root.file("tmp"));
    e.remove("XDG_RUNTIME_DIR");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(e);
    p->setWorkingDirectory(cwd.isEmpty() ? root.path() : cwd);
    p->start(QStringLiteral(TABULON_BINARY), args);
    p->waitForStarted(10000);
    return p;
  }
  // Waits until the program's main window takes hand-overs, i.e. it is up.
  bool WaitUntilUp(QProcess& p) const {
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(socket())) {
      if (p.state() != QProcess::Running || clock.elapsed() > 60000) return false;
      QThread::msleep(20);
    }
    return true;
  }
};

// Waits for the end of the run; -1 when it did not end in time, -2 after a crash.
inline int Finish(QProcess& p, QString* err = nullptr) {
  if (!p.waitForFinished(90000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// Asks a running program to end as a desktop session does, and waits for it.
inline int Close(QProcess& p, QString* err = nullptr) {
  p.terminate();
  return Finish(p, err);
}

}  // namespace programtest
