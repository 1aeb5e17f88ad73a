#pragma once
// The line every bench's output starts with, the same as `bench/measure.py machine` prints for
// the scripts: the processor model, how many processors this process may run on (of how many,
// when fewer) and the load averages over 1, 5 and 15 minutes. Figures of two machines compare
// only beside it.
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// The first `count` load averages of /proc/loadavg, blank-separated ("?" when unreadable).
inline std::string LoadAverages(int count = 1) {
  std::ifstream file("/proc/loadavg");
  std::string result, field;
  for (int k = 0; k < count && file >> field; ++k) result += (k > 0 ? " " : "") + field;
  return result.empty() ? "?" : result;
}

// The text's words, one blank between each two.
inline std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words, word;
  while (in >> word) words += (words.empty() ? "" : " ") + word;
  return words;
}

inline std::string ProcessorModel() {
  // x86 names it "model name"; other architectures use other keys, or none.
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Words(line.substr(0, colon)), value = Words(line.substr(colon + 1));
    if (!value.empty() && (key == "model name" || key == "Model" || key == "Hardware" || key == "cpu model" || key == "cpu"))
      return value;
  }
  struct utsname system{};
  return ::uname(&system) == 0 ? system.machine : "?";
}

inline std::string MachineLine() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const long present = ::sysconf(_SC_NPROCESSORS_ONLN);
  const long usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : present;
  std::string count = std::to_string(usable) + " processors";
  if (usable != present) count += " of " + std::to_string(present);
  return "machine: " + ProcessorModel() + ", " + count + ", load " + LoadAverages(3);
}
