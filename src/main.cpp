#include <malloc.h>

#include "common/failure_line.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Blocks of 4 MiB and more (a large folder's entries, names and sort keys) straight from the
  // system and back to it when freed. Left to itself the C library raises that bound to the size
  // of each large block freed, and the next ones stay in its heaps after they are freed: a
  // folder of a million entries then held a sixth more memory than it uses.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  GuardStandardStreams();
  return RunMainProgram(argc, argv);
}
