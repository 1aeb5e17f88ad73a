// Build step: turns data/file_signatures.tsv into the stored form the program carries (see
// src/engine/signature_table.h). Refuses the whole table when a line cannot serve as a signature,
// so a broken line is found when it is written, not by a listing that silently skips it.
// Usage: pack-signatures TABLE.tsv OUTPUT.bin
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/signature_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack-signatures TABLE.tsv OUTPUT.bin\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::string text, line;
  int number = 0, records = 0, faults = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::string fault;
    for (unsigned char c : line)
      if (c >= 0x80 || (c < 0x20 && c != '\t')) fault = "a byte outside printable ASCII";
    if (fault.empty()) fault = SignatureLineFault(SplitSignatureLine(line));
    if (!fault.empty()) {
      std::cerr << argv[1] << ":" << number << ": " << fault << "\n";
      ++faults;
      continue;
    }
    text += line;
    text += "\r\n";
    ++records;
  }
  if (faults || records == 0) {
    std::cerr << argv[1] << ": " << (faults ? "the table has faulty lines" : "the table is empty") << "\n";
    return 1;
  }
  SubstituteBytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
  uLongf packedSize = compressBound(uLong(text.size()));
  std::string packed(SignatureHeaderSize + packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data() + SignatureHeaderSize), &packedSize,
                reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9) != Z_OK) {
    std::cerr << "compression failed\n";
    return 1;
  }
  packed.resize(SignatureHeaderSize + packedSize);
  for (int i = 0; i < 4; ++i) packed[size_t(i)] = SignatureTableMagic[i];
  const uint32_t size = uint32_t(text.size());
  for (int i = 0; i < 4; ++i) packed[size_t(4 + i)] = char((size >> (8 * i)) & 0xFF);
  const std::string temp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(packed.data(), std::streamsize(packed.size()));
    if (!out.good()) {
      std::cerr << temp << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
