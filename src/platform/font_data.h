#pragma once
// Font programs of installed fonts, for embedding in documents.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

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

// One face of an installed font file, a font of its own or one face of a collection (.ttc), read
// piece by piece: a document takes a few glyphs of a large font, never the whole file.
class FontFaceFile {
 public:
  FontFaceFile() = default;
  ~FontFaceFile();
  FontFaceFile(const FontFaceFile&) = delete;
  FontFaceFile& operator=(const FontFaceFile&) = delete;
  // Opens the file and reads the face's table directory. False when the face is no TrueType face
  // with glyf outlines (CFF outlines, bitmaps only) or its directory points outside the file.
  bool Open(const QString& path, int face);
  // A whole table, at most `limit` bytes; false when the face has no such table or it is larger.
  bool ReadTable(const char tag[4], std::string& out, int64_t limit) const;
  // `length` bytes from `offset` within a table; false when they do not lie inside it.
  bool ReadTablePart(const char tag[4], int64_t offset, int64_t length, std::string& out) const;
  bool HasTable(const char tag[4]) const;

 private:
  struct Table {
    char tag[4];
    int64_t offset, length;
  };
  const Table* Find(const char tag[4]) const;
  int fd_ = -1;
  std::vector<Table> tables_;
};

// A face that can draw a character the document's own font lacks.
struct FallbackFace {
  QString path;
  int face = 0;  // the face within a collection
  QString name;  // its PostScript name
};
// The installed faces in the system's order of preference for monospaced text of that weight,
// from position `from` on, the first whose character set holds `c` and whose outlines can be
// embedded (see FontFaceFile::Open). `from` then holds its position, so a caller that cannot use
// the face asks again from the next one. The order is read once per process.
bool FindFallbackFace(char32_t c, bool bold, int& from, FallbackFace& found);
