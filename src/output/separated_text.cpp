#include "output/separated_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/listing.h"
#include "output/export_frame.h"
#include "output/output_options.h"

namespace {

// The table holds little-endian units, which this host reads as they are.
static_assert(std::endian::native == std::endian::little);

// One character: a longer separator is cut, an empty one becomes the pad.
QChar NormalisedSeparator(const QString& separator, QChar pad) { return (separator + pad).at(0); }

// Encodes the units [begin, end) as UTF-8 at `out`; for CSV every double quote is doubled.
// Returns the end of what was written.
char* EncodeField(const char16_t* begin, const char16_t* end, bool csv, char* out) {
  const char16_t* p = begin;
#ifdef __SSE2__
  // Eight units at a time while they are ASCII (and, for CSV, no double quote).
  const __m128i high = _mm_set1_epi16(short(0xFF80)), quote = _mm_set1_epi16(csv ? '"' : 0x80);
  while (end - p >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi16(units, quote),
                                           _mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128()));
    if (_mm_movemask_epi8(plain) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    p += 8;
    out += 8;
  }
#endif
  for (; p < end; ++p) {
    char32_t c = *p;
    if (c < 0x80) {
      if (csv && c == u'"') *out++ = '"';
      *out++ = char(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone half of a pair
    if (c < 0x800) {
      *out++ = char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *out++ = char(0xE0 | (c >> 12));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
    } else {
      *out++ = char(0xF0 | (c >> 18));
      *out++ = char(0x80 | ((c >> 12) & 0x3F));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (c & 0x3F));
  }
  return out;
}

// The first TAB in [p, end), or end.
const char16_t* NextTab(const char16_t* p, const char16_t* end) {
#ifdef __SSE2__
  const __m128i tab = _mm_set1_epi16('\t');
  for (; end - p >= 8; p += 8) {
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), tab));
    if (found) return p + std::countr_zero(unsigned(found)) / 2;
  }
#endif
  while (p < end && *p != u'\t') ++p;
  return p;
}

// The field [from, to) without the blanks at its ends (every blank there is padding).
QStringView WithoutBlanks(const char16_t* from, const char16_t* to) {
#ifdef __SSE2__
  // Right-aligned numbers begin with many.
  const __m128i blank = _mm_set1_epi16(' ');
  for (; to - from >= 8; from += 8) {
    const int blanks = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), blank));
    if (blanks != 0xFFFF) {
      from += std::countr_one(unsigned(blanks)) / 2;
      break;
    }
  }
#endif
  while (from < to && *from == u' ') ++from;
  while (to > from && to[-1] == u' ') --to;
  return QStringView(from, to);
}

bool ExportRows(const OutputOptions& options, const QString& separator, int noAsk, bool csv) {
  const QChar sepChar = NormalisedSeparator(separator, csv ? QLatin1Char(';') : QLatin1Char(' '));
  const QByteArray sepBytes = QString(sepChar).toUtf8();
  OutputFile file(options.target);
  if (!BeginExport(options.listing.get(), options.target, noAsk, &file)) return false;
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 100);
  // Only the folder-sizes-only rows indent their first field, so that mode keeps its blanks.
  const bool keepIndent = options.listing->options.sizesOnly;
  ResetEscapePoll();
  ListRowReader reader(ListRowReader::Text);
  const unsigned char* bytes = nullptr;
  int byteCount = 0;
  std::vector<char16_t> units;
  for (int counter = 0; reader.NextRaw(bytes, byteCount); ++counter) {
    progress.Row(counter);
    // A closed standard output takes nothing more.
    if (PollEscape() || file.Failed()) break;
    // The stored little-endian units, read in place when SQLite hands them aligned.
    const char16_t* text;
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(char16_t) == 0) {
      text = reinterpret_cast<const char16_t*>(bytes);
    } else {
      units.resize(std::size_t(byteCount / 2));
      if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * 2);
      text = units.data();
    }
    const char16_t* end = text + byteCount / 2;
    // Blanks at the ends of a field are padding, unless the row says a value there holds its own.
    const std::vector<FieldPadding>& padding = reader.Padding();
    if (padding.empty())
      while (end > text && end[-1] == u' ') --end;
    const qsizetype n = end - text;
    char* const start = file.Reserve(n * 6 + 8 + (n + 1) * sepBytes.size());
    char* out = start;
    const char16_t* from = text;
    for (int field = 1;; ++field) {
      const char16_t* tab = NextTab(from, end);
      FieldPadding blanks = size_t(field - 1) < padding.size() ? padding[size_t(field - 1)] : FieldPadding();
      if (field == 1 && keepIndent) blanks.lead = 0;
      const QStringView value = blanks.lead < 0 && blanks.trail < 0 ? WithoutBlanks(from, tab)
                                                                    : FieldValue(QStringView(from, tab), blanks);
      const char16_t* a = value.utf16();
      const char16_t* b = a + value.size();
      if (csv) *out++ = '"';
      out = EncodeField(a, b, csv, out);
      if (csv) *out++ = '"';
      if (tab >= end) break;
      std::memcpy(out, sepBytes.constData(), std::size_t(sepBytes.size()));
      out += sepBytes.size();
      from = tab + 1;
    }
    *out++ = '\r';
    *out++ = '\n';
    file.Commit(out - start);
  }
  reader.Finish();
  return EndExport(options.target, file, progress);
}

}  // namespace

bool ExportSeparatedText(const OutputOptions& options, const QString& separator, int noAsk) {
  return ExportRows(options, separator, noAsk, false);
}
bool ExportCsv(const OutputOptions& options, const QString& separator, int noAsk) {
  return ExportRows(options, separator, noAsk, true);
}
