/*
 * Holds one process-wide list of environment changes; the setter replaces it whole and the getter
 * returns a reference to it.
 */
#include "platform/program_home.h"

namespace {
QStringList& Changes() {
  // Built on first use, so callers during static initialization still find it constructed.
  static QStringList changes;
  return changes;
}
}  // namespace

void SetProgramsHome(const QStringList& changes) { Changes() = changes; }

const QStringList& ProgramsHome() { return Changes(); }
