#pragma once
// The stored form of the file-signature table, shared by the build-time packer and the program.
// Plain C++ on purpose: the packer is built before the program and links only zlib.
//
// Stored form: the table's lines, each ended by CR LF, every byte scrambled by SubstituteBytes,
// compressed as one zlib stream, behind a header of the four bytes "TSG1" and the unpacked size
// (32-bit, little-endian), so the program unpacks it into a buffer of the right size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes above this stay; every printable byte changes, TAB, CR and LF survive (so lines and
// fields can be split in the stored form).
inline constexpr uint8_t SignatureThreshold = 23;
static_assert(SignatureThreshold >= 13 && SignatureThreshold <= 31);

inline constexpr char SignatureTableMagic[4] = {'T', 'S', 'G', '1'};
inline constexpr size_t SignatureHeaderSize = 8;
// A table larger than this is refused when it is unpacked.
inline constexpr size_t SignatureTableLimit = 16u << 20;

// Each byte above the threshold becomes its mirror image within threshold + 1 .. 255; the
// substitution is its own inverse.
inline void SubstituteBytes(uint8_t* buffer, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (buffer[i] > SignatureThreshold) buffer[i] = uint8_t(255 + SignatureThreshold + 1 - buffer[i]);
}

// The fields of a signature line.
enum SignatureField : int {
  SigExtension, SigPattern, SigDescription, SigLength, SigOffset, SigContainerKey, SigSearchText, SigSearchRange,
  SigFieldCount
};

// A decimal number as the table writes it: one to nine digits.
inline bool ReadSignatureNumber(std::string_view text, long* value) {
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Why a line (its plain fields) cannot serve as a signature; empty when it can. A line must have
// eight fields, an extension of upper-case letters, digits and "-", decimal numbers, a pattern
// with as many pairs (two hexadecimal digits or "XX", three characters apart) as its length, and
// something to compare: a pattern, or a search text.
inline std::string SignatureLineFault(const std::vector<std::string_view>& f) {
  if (f.size() != SigFieldCount) return "not eight fields";
  if (f[SigExtension].empty()) return "no extension";
  for (char c : f[SigExtension])
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return "extension not in upper case";
  long length = 0, offset = 0, range = 0;
  if (!ReadSignatureNumber(f[SigLength], &length)) return "pattern length not decimal";
  if (!ReadSignatureNumber(f[SigOffset], &offset)) return "offset not decimal";
  if (!ReadSignatureNumber(f[SigSearchRange], &range)) return "search range not decimal";
  const std::string_view p = f[SigPattern];
  if (length > 0 && p.size() < size_t(length) * 3 - 1) return "pattern shorter than its length";
  for (long j = 0; j < length; ++j) {
    const char a = p[size_t(j) * 3], b = p[size_t(j) * 3 + 1];
    if (!((a == 'X' && b == 'X') || (IsHexDigit(a) && IsHexDigit(b)))) return "pattern pair not hexadecimal";
  }
  if (length == 0 && f[SigSearchText].empty()) return "nothing to compare";
  if (!f[SigSearchText].empty() && range <= 0) return "search text without a range";
  return {};
}

// Splits a line at TAB.
inline std::vector<std::string_view> SplitSignatureLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}
