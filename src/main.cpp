#include "common/failure_line.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  GuardStandardStreams();
  return RunMainProgram(argc, argv);
}
