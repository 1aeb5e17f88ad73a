#include "platform/font_data.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_read.h"
#include "common/paths.h"

namespace {
constexpr size_t MaxFontProgram = size_t(256) << 20;

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Candidates for the family in fontconfig's order of preference (best first).
FcFontSet* SortedCandidates(const QString& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  // The program asks for a Windows programming face; here it means whatever monospaced face
  // is installed.
  if (family.compare(u"Consolas", Qt::CaseInsensitive) == 0) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return set;
}

bool TryCandidate(FcPattern* font, QString& faceName, unsigned char*& data, int64_t& size) {
  FcChar8* file = nullptr;
  FcChar8* familyName = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return false;
  if (FcPatternGetString(font, FC_FAMILY, 0, &familyName) != FcResultMatch || !familyName) return false;
  const char* fileName = reinterpret_cast<const char*>(file);
  const QString path = PathFromNative(fileName, std::strlen(fileName));
  // The table directory first, so that unusable candidates cost one small read.
  std::string head;
  if (!ReadRegularFile(path, 12 + 16 * 4096, &head)) return false;
  if (head.size() < 12 || BigEndian32(reinterpret_cast<const unsigned char*>(head.data())) != 0x00010000) return false;
  std::string whole;
  if (!ReadRegularFile(path, MaxFontProgram, &whole) || whole.size() >= MaxFontProgram) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(whole.data());
  if (!IsGlyfTrueTypeProgram(bytes, int64_t(whole.size()))) return false;
  auto* block = static_cast<unsigned char*>(std::malloc(whole.size()));
  if (!block) return false;
  std::memcpy(block, whole.data(), whole.size());
  data = block;
  size = int64_t(whole.size());
  faceName = QString::fromUtf8(reinterpret_cast<const char*>(familyName));
  return true;
}
}  // namespace

bool IsGlyfTrueTypeProgram(const unsigned char* bytes, int64_t size) {
  if (!bytes || size < 12 || BigEndian32(bytes) != 0x00010000) return false;
  const int64_t tables = int64_t(bytes[4]) << 8 | bytes[5];
  if (12 + 16 * tables > size) return false;
  bool glyf = false, loca = false;
  for (int64_t i = 0; i < tables; ++i) {
    const unsigned char* record = bytes + 12 + 16 * i;
    const int64_t offset = BigEndian32(record + 8), length = BigEndian32(record + 12);
    if (offset + length > size) continue;
    if (std::memcmp(record, "glyf", 4) == 0) glyf = true;
    if (std::memcmp(record, "loca", 4) == 0) loca = true;
  }
  return glyf && loca;
}

bool ReadSystemFontProgram(const QString& family, bool bold, QString& faceName, unsigned char*& data,
                           int64_t& size) {
  data = nullptr;
  size = 0;
  if (!FcInit()) return false;
  const QString families[] = {family, QStringLiteral("DejaVu Sans Mono")};
  for (const QString& f : families) {
    FcFontSet* set = SortedCandidates(f, bold);
    if (!set) continue;
    bool found = false;
    for (int i = 0; i < set->nfont && !found; ++i) found = TryCandidate(set->fonts[i], faceName, data, size);
    FcFontSetDestroy(set);
    if (found) return true;
  }
  return false;
}
