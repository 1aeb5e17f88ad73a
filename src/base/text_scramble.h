#pragma once
// The scrambling of the text table, shared by the build-time scrambler and the program.
// Plain C++ on purpose: the scrambler is built before anything else and links no library.
#include <cstddef>
#include <cstdint>
#include <string>

// The key text: 40 letters and digits. Its bytes with the terminating zero form the key block.
inline constexpr char TextTableKey[] = "q7Vb2KxN9fLtR4mWc8ZpJ3hYs6DgE1uQa5TnHk0X";
static_assert(sizeof(TextTableKey) == 41);

// Combines the buffer with the repeating key block in place. The key positions run
// 0 .. keyLength (one past the block); that last position combines with the byte 0, so nothing
// is read outside the block.
inline void XorBufferWithKey(uint8_t* buffer, size_t length, const uint8_t* key, size_t keyLength) {
  size_t p = 0;
  for (size_t j = 0; j < length; ++j) {
    buffer[j] ^= p < keyLength ? key[p] : uint8_t(0);
    ++p;
    if (p > keyLength) p = 0;
  }
}

inline constexpr size_t TextValueLimit = 1024;  // bytes of one stored value after decoding

inline std::string Base64Encode(const std::string& in) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += table[v >> 18]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += table[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += table[v >> 18]; out += table[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += table[v >> 18]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += '=';
  }
  return out;
}

// Decodes into at most `capacity` bytes; stops at the first character that is not Base64
// (padding included) and keeps what was decoded so far. Returns the byte count.
inline size_t Base64Decode(const char* text, uint8_t* out, size_t capacity) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (const char* p = text; *p; ++p) {
    int v = value(*p);
    if (v < 0) break;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (n == capacity) return n;
      out[n++] = uint8_t((acc >> bits) & 0xFF);
    }
  }
  return n;
}
