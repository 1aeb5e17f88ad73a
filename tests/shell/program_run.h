#pragma once
// Runs of the real program, each sandbox with its own settings and work folders, so that runs
// side by side are separate instances.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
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
  QString config() const { return root.file("config/"); }
  QString cache() const { return root.file("cache/"); }
  // Where the list database goes: the private folder below the cache folder.
  QString cacheDir() const { return cache() + QStringLiteral("tabulon/"); }
  QString tmp() const { return root.file("tmp/"); }
  QString workDir() const { return tmp() + QStringLiteral("tabulon-") + QString::number(::geteuid()) + u'/'; }
  QString settingsFile() const { return config() + QStringLiteral("tabulon/Tabulon.prefs"); }
  QString registry() const { return config() + QStringLiteral("tabulon/registry"); }
  QString socket() const { return workDir() + QStringLiteral("Tabulon.socket"); }
  // The work folder made ahead of a run, private as the program makes it: one open to others
  // would not be trusted (the run would take a fresh one).
  QString MakeWorkDir() const {
    QDir().mkpath(workDir());
    QFile::setPermissions(workDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return workDir();
  }
  // A run's environment: the sandbox's folders, no display, and `extra` ("NAME=" removes NAME).
  QStringList Environment(const QStringList& extra = {}) const {
    return QStringList{"XDG_CONFIG_HOME=" + config(), "XDG_CACHE_HOME=" + cache(), "TMPDIR=" + tmp(), "XDG_RUNTIME_DIR=",
                       "QT_QPA_PLATFORM=offscreen"} +
           extra;
  }

  // Starts the program with `args` in `cwd` (the sandbox's root by default); `program` when the
  // program is started through another one.
  std::unique_ptr<QProcess> Start(const QStringList& args, const QString& cwd = QString(),
                                  const QString& program = QStringLiteral(TABULON_BINARY)) const {
    auto p = std::make_unique<QProcess>();
    ApplyEnvironment(*p, Environment());
    p->setWorkingDirectory(cwd.isEmpty() ? root.path() : cwd);
    p->start(program, args);
    p->waitForStarted(10000);
    return p;
  }
  // A run without parameters that is asked to end once it is up; its exit code.
  int run(QString* err = nullptr, const QStringList& extra = {}) const {
    return RunProgramAndClose(QStringLiteral(TABULON_BINARY), {}, Environment(extra), err);
  }
  // Waits until the program's main window takes hand-overs, i.e. it is up.
  bool WaitUntilUp(QProcess& p) const {
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(socket())) {
      if (p.state() != QProcess::Running || clock.elapsed() > HungProgramMs) return false;
      QThread::msleep(20);
    }
    return true;
  }
};

// A shell script at `path` with `body`, runnable by everyone (a stand-in for a program).
inline void WriteScript(const QString& path, const QByteArray& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
}

// The environment a program was started with, from the file a stand-in wrote ("env" output),
// once it is there.
inline QMap<QString, QString> EnvironmentDump(const QString& dump) {
  for (int i = 0; i < 600 && !QFile::exists(dump); ++i) QThread::msleep(50);
  QMap<QString, QString> seen;
  for (const QString& line : QString::fromUtf8(ReadFile(dump)).split(u'\n', Qt::SkipEmptyParts))
    seen[line.section(u'=', 0, 0)] = line.section(u'=', 1);
  return seen;
}

// Waits for the end of the run; -1 when it did not end in time, -2 after a crash.
inline int Finish(QProcess& p, QString* err = nullptr) { return FinishProgram(p, HungProgramMs, err); }

// Asks a running program to end as a desktop session does, and waits for it.
inline int Close(QProcess& p, QString* err = nullptr) {
  p.terminate();
  return Finish(p, err);
}

}  // namespace programtest
