// The document record every part of the PDF writer builds, growable byte blocks, the emitting
// primitives (lines, objects, streams) and number formatting.
#include <QLocale>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "pdf/pdf_internal.h"

// The one document record all parts share. Its State picks where output goes: 2 means the content
// of page PageNumber, 0 and 3 mean nowhere, and any other state (such as 1) means DocumentBuffer.
PdfDocumentRecord PdfDocument;

namespace {
constexpr int64_t BlockUnit = 2048;

// Rounds up to whole 2048-byte units, so 5000 gives 6144. Zero or a negative size gives one unit,
// so a reserve always allocates something.
int64_t RoundUpToUnit(int64_t size) {
  if (size <= 0) return BlockUnit;
  if (size % BlockUnit == 0) return size;
  return (size / BlockUnit + 1) * BlockUnit;
}

// Grows for `extra` more bytes. Capacity at least doubles, so long documents append in
// amortised constant time.
bool EnsureRoom(PdfBuffer& buffer, int64_t extra) {
  if (extra < 0) return false;
  const int64_t need = buffer.Length + extra;
  if (buffer.Data && need <= buffer.Capacity) return true;
  // For example, with Capacity 4096, Length 4000 and extra 200, need is 4200, but doubling gives
  // 8192.
  int64_t size = need;
  if (buffer.Data && buffer.Capacity > 0 && buffer.Capacity * 2 > size) size = buffer.Capacity * 2;
  return PdfBufferReserve(buffer, size) == 1;
}

PdfBuffer* CurrentTarget() {
  PdfDocumentRecord& d = PdfDocument;
  // A page number outside the pages list gives no target, so the output is dropped rather than
  // written past the list.
  if (d.State == 2) {
    if (d.PageNumber < 1 || size_t(d.PageNumber) > d.Pages.size()) return nullptr;
    return &d.Pages[size_t(d.PageNumber) - 1].Content;
  }
  // No document, or a finished file image that must stay as it is.
  if (d.State == 0 || d.State == 3) return nullptr;
  return &d.DocumentBuffer;
}
}  // namespace

// Returns 1 on success and 0 on failure. On failure the buffer keeps its old block, and LastError
// records the lack of memory.
int PdfBufferReserve(PdfBuffer& buffer, int64_t size) {
  const int64_t rounded = RoundUpToUnit(size);
  if (!buffer.Data) {
    void* block = std::calloc(size_t(rounded), 1);
    if (!block) {
      PdfDocument.LastError = PdfErrorOutOfMemory;
      return 0;
    }
    buffer.Data = static_cast<unsigned char*>(block);
    // A fresh block starts empty and zeroed.
    buffer.Length = 0;
  } else {
    void* block = std::realloc(buffer.Data, size_t(rounded));
    if (!block) {
      PdfDocument.LastError = PdfErrorOutOfMemory;
      return 0;
    }
    buffer.Data = static_cast<unsigned char*>(block);
    // A shrinking reserve cuts Length so it never exceeds Capacity.
    if (buffer.Length > rounded) buffer.Length = rounded;
  }
  buffer.Capacity = rounded;
  return 1;
}

int PdfBufferAppendBytes(PdfBuffer& buffer, const void* bytes, int64_t length) {
  // A zero length succeeds without touching the buffer; a negative length fails.
  if (length <= 0) return length == 0 ? 1 : 0;
  if (!EnsureRoom(buffer, length)) return 0;
  std::memcpy(buffer.Data + buffer.Length, bytes, size_t(length));
  buffer.Length += length;
  return 1;
}

void PdfBufferFree(PdfBuffer& buffer) {
  std::free(buffer.Data);
  // The emptied record has no Data, so the next reserve allocates anew with calloc.
  buffer = PdfBuffer{};
}

void PdfOut(std::string_view line) {
  PdfBuffer* target = CurrentTarget();
  if (!target) return;
  // If growth fails, the whole line is dropped; only LastError, set by the reserve, tells of it.
  if (!EnsureRoom(*target, int64_t(line.size()) + 1)) return;
  if (!line.empty()) std::memcpy(target->Data + target->Length, line.data(), line.size());
  target->Data[target->Length + int64_t(line.size())] = '\n';
  target->Length += int64_t(line.size()) + 1;
}

void PdfOutBuffer(const PdfBuffer& buffer) {
  PdfBuffer* target = CurrentTarget();
  if (!target) return;
  // A buffer without Data counts as empty, so it still emits a lone newline.
  const int64_t n = buffer.Data ? buffer.Length : 0;
  if (!EnsureRoom(*target, n + 1)) return;
  if (n > 0) std::memcpy(target->Data + target->Length, buffer.Data, size_t(n));
  target->Data[target->Length + n] = '\n';
  target->Length += n + 1;
}

void PdfNewObject() {
  PdfDocumentRecord& d = PdfDocument;
  ++d.ObjectNumber;
  // The offset is taken before the "N 0 obj" line goes out, so it points at that line.
  d.ObjectOffsets.push_back(PdfFileOffset());
  std::string line;
  PdfAppendInt(line, d.ObjectNumber);
  line += " 0 obj";
  PdfOut(line);
}

void PdfPutStream(const PdfBuffer& buffer) {
  PdfOut("stream");
  PdfOutBuffer(buffer);
  PdfOut("endstream");
}

void PdfAppendFloat(std::string& out, float value, int decimals) {
  char text[64];
  // Fixed notation of the exact single-precision value, rounded as printf("%.*f") rounds it;
  // never the locale's decimal separator.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) {
    out += '0';
    return;
  }
  out.append(text, size_t(result.ptr - text));
}

std::string PdfFloatStr(float value, int decimals) {
  std::string s;
  PdfAppendFloat(s, value, decimals);
  return s;
}

void PdfAppendInt(std::string& out, int64_t value) {
  // Twenty-four characters hold any int64, sign included.
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, size_t(result.ptr - text));
}

// This uses the system locale's separator for shown text, unlike the numbers above, which always
// use '.'.
QString PdfLocaleDecimalSeparator() { return QLocale::system().decimalPoint(); }
