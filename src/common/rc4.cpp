/*
 * Turns text into the update service's query: the text becomes Windows-1252 bytes, RC4 enciphers
 * them and the result comes out as Base64. Rc4PrepareKey fills the shared permutation S, which
 * Rc4ApplyKeystream then reads and changes.
 */
#include "common/rc4.h"

#include <array>
#include <utility>

#include "common/file_read.h"

namespace {
// The permutation of the last prepared key; rebuilt at every use.
std::array<uint8_t, 256> S;
}  // namespace

void Rc4PrepareKey(const QString& keyText) {
  std::array<uint8_t, 256> K{};
  for (int i = 0; i < 256; ++i) {
    S[size_t(i)] = uint8_t(i);
    // An empty key gives all-zero key bytes; the key "ab" gives 0x61, 0x62, 0x61, and so on, from
    // the low byte of each UTF-16 unit.
    K[size_t(i)] = keyText.isEmpty() ? 0 : uint8_t(keyText[i % keyText.size()].unicode() & 0xFF);
  }
  int j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + S[size_t(i)] + K[size_t(i)]) % 256;
    std::swap(S[size_t(i)], S[size_t(j)]);
  }
  K.fill(0);
}

void Rc4ApplyKeystream(QByteArray& block) {
  int i = 0, j = 0;
  // i and j start at 0 on each call, but S keeps the swaps of earlier calls, so Rc4Crypt prepares
  // the key again before every block.
  for (char& byte : block) {
    i = (i + 1) % 256;
    j = (j + S[size_t(i)]) % 256;
    std::swap(S[size_t(i)], S[size_t(j)]);
    byte = char(uint8_t(byte) ^ S[size_t((S[size_t(i)] + S[size_t(j)]) % 256)]);
  }
}

void Rc4Crypt(QByteArray& block, const QString& keyText) {
  Rc4PrepareKey(keyText);
  Rc4ApplyKeystream(block);
}

QByteArray EncodeWindows1252(const QString& text) {
  // The inverse of the decoding table, built once.
  static const auto table = [] {
    std::array<char16_t, 256> units{};
    for (int b = 0; b < 256; ++b) {
      const char byte = char(b);
      units[size_t(b)] = DecodeWindows1252(&byte, 1).at(0).unicode();
    }
    return units;
  }();
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    char byte = '?';
    // The first byte that decodes to c is taken; if no byte does, '?' stays.
    for (int b = 0; b < 256; ++b)
      if (table[size_t(b)] == c.unicode()) {
        byte = char(b);
        break;
      }
    out += byte;
  }
  return out;
}

QString ScrambleToBase64(const QString& text, const QString& keyText) {
  QByteArray block = EncodeWindows1252(text);
  const qsizetype n = block.size();
  // The added zero byte is enciphered too, and left(n) then drops it.
  block.append('\0');
  Rc4Crypt(block, keyText);
  return QString::fromLatin1(block.left(n).toBase64());
}
