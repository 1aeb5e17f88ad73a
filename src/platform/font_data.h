#pragma once
// Font programs of installed fonts, for embedding in documents.
#include <QString>
#include <cstdint>

// Finds the installed font that the system's font configuration matches best for a family
// name and a weight (bold or regular) and reads its whole program. "Consolas" is matched among
// the monospaced faces. Only a stand-alone TrueType program with glyf outlines can be embedded
// whole, so collections and CFF-based fonts are passed over for the next candidate; when no
// bold face exists the regular one serves, and DejaVu Sans Mono is the last resort.
// On success `faceName` is the family of the font found and `data` a std::malloc block of
// `size` bytes that the caller frees with std::free.
bool ReadSystemFontProgram(const QString& family, bool bold, QString& faceName, unsigned char*& data,
                           int64_t& size);

// True when the bytes begin a stand-alone TrueType program (version 1.0) whose table directory
// lies inside them and names a glyf table.
bool IsGlyfTrueTypeProgram(const unsigned char* bytes, int64_t size);
