#include "engine/utf8_check.h"

int IsValidUtf8(const char* bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (;;) {
    const unsigned char b = *p;
    int step = 1;
    if (b & 0x80) {
      if (b == 0xFF) return 0;
      int n = 0;
      for (unsigned char mask = 0x80; mask && (b & mask); mask >>= 1) ++n;
      if (n == 1) return 0;  // a continuation byte where a sequence should start
      for (int k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
      step = n;
    }
    if (b == 0) return 1;
    p += step;
  }
}
