#include "shell/single_instance.h"

#include "base/instance_locks.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "platform/gui/requester.h"
#include "platform/hand_over.h"
#include "platform/instance.h"
#include "ui/gadget_build.h"

namespace {
int checkHandle = -1;
// The running instance's process id, as its lock says; 0 when not known.
long runningPid = 0;

// Whether the running instance holds the lock `what`.
bool Holds(const char* what) {
  bool held = false;
  CloseNamedMutex(CreateNamedMutex(InstanceLockName(what), true, &held));
  return held;
}

void ReportNotTaking() {
  QString text = T(Text::TXT00414);
  if (runningPid > 0) text += QStringLiteral("\r\n") + QStringLiteral("process %1").arg(runningPid);
  MessageRequester(T(Text::TXT00013), text, ReqOk);
}

int ReportFileOperationBusy() {
  MessageRequester(T(Text::TXT00013), T(Text::TXT00031), ReqOk);
  return 1;
}
}  // namespace

int CheckSingleInstance(const QString& name) {
  if (checkHandle >= 0) return 0;
  bool existed = false;
  const int handle = CreateNamedMutex(name, true, &existed);
  if (existed) {
    runningPid = NamedMutexOwner(handle);
    CloseNamedMutex(handle);
    return 1;
  }
  checkHandle = handle;
  return 0;
}

void ReleaseInstanceMutex() {
  CloseNamedMutex(checkHandle);
  checkHandle = -1;
}

QString HandOverSocketPath() { return WorkDir + T(Text::Program_Name) + QStringLiteral(".socket"); }

int HandToRunningInstance(int parameterCount) {
  // A batch run is not carried out while another instance runs, whatever that one does.
  if (BatchMode != 0) {
    // Exit code 1: this run could not start; the work folder and the process id tell which
    // Tabulon holds it.
    const QString running = runningPid > 0 ? QStringLiteral(" (process %1)").arg(runningPid) : QString();
    PrintFailure(QStringLiteral("could not start"), WorkDir, QStringLiteral("another Tabulon is running with this work folder") + running);
    return 1;
  }
  if (Holds(" Working")) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00030), ReqOk);
    return 1;
  }
  if (Holds(" File operation")) return ReportFileOperationBusy();
  const QString socket = HandOverSocketPath();
  if (parameterCount > 0 && BatchMode == 0) {
    QString dialog;
    switch (SendHandOver(socket, StartArgFolder, StartArgConfigFile, &dialog)) {
      case HandOverAnswered: return 0;
      case HandOverRefused: return ReportFileOperationBusy();
      case HandOverBroken:
        MessageRequester(T(Text::TXT00013), T(Text::TXT00410), ReqOk | ReqIconWarning);
        return 1;
      case HandOverBusy:
        // Which window waits, on a line of its own, so the user finds it.
        if (!dialog.isEmpty()) MessageRequester(T(Text::TXT00013), T(Text::TXT00411) + QStringLiteral("\r\n") + dialog, ReqOk);
        else MessageRequester(T(Text::TXT00013), T(Text::TXT00412), ReqOk);
        return 1;
      case HandOverNoAnswer:
        MessageRequester(T(Text::TXT00013), T(Text::TXT00413), ReqOk | ReqIconWarning);
        return 1;
      default: break;  // nobody listens: nothing to hand over to
    }
  }
  // Nobody listens while the running one starts or ends, or runs a batch output, which has no
  // window: the user hears so instead of nothing happening.
  if (!SendBringToFront(socket)) ReportNotTaking();
  return 1;
}
