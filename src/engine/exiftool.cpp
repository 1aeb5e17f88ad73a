#include "engine/exiftool.h"

#include <QProcess>

#include "engine/state.h"

int StopExifTool() {
  QProcess* tool = ExifToolProcess;
  if (tool && tool->state() != QProcess::NotRunning) {
    // The tool's own way out of the stay-open mode; it exits once it has read these lines.
    tool->write("-stay_open\nFalse\n");
    tool->waitForBytesWritten(200);
    tool->waitForFinished(200);
  }
  if (tool && tool->state() != QProcess::NotRunning) {
    tool->kill();
    tool->waitForFinished(1000);  // reap our child so it does not linger
  }
  delete tool;
  ExifToolTags.clear();
  ExifToolProcess = nullptr;
  return 0;
}
