#pragma once
// Whether a file's content fits its extension: the columns EXT FileTypeSignature (the extension,
// confirmed by the content, or "‡"), EXT FileTypeSuggestion (the extensions whose signatures the
// content matches instead) and EXT FileTypeDescription, from FileSignatureTable (state.h), which
// the start-up unpacks from the program's data. The records stay in their stored (scrambled)
// form; a field is made readable only when a check uses it.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class RowCells;

// Start-up: FileSignatureTable from the packed table (see signature_table.h). Lines that cannot
// serve as a signature are left out. False, and an empty table, when the data cannot be unpacked.
bool LoadFileSignatureTable(std::string_view packed);

// The plain bytes of a stored field (and the stored form of plain bytes: the substitution is its
// own inverse).
QByteArray DecodeSignatureField(const QByteArray& field);

// 1 when `text` occurs in the first `length` bytes of `buffer`, letters compared without case.
int FindBytePattern(const uint8_t* buffer, size_t length, const QByteArray& text);

// 1 when the zip container at `path` holds what `containerKey` asks for ("msoffice.xml.word":
// word/document.xml, "oo.mimetype.text": a mimetype entry naming ".text", ...); 0 otherwise.
int MatchContainerType(const QString& containerKey, const QString& path);

struct SignatureVerdict {
  QString signature;    // the upper-case extension, "‡", or empty
  QString suggestions;  // extensions joined by ";"
  QString description;  // of the confirmed type, or of the suggested ones joined by ";"
};
// The check of one file with the extension `extension` (any case). False, and nothing to show,
// when the file is not a regular file, cannot be read or is empty.
bool CheckFileSignature(const QString& path, const QString& extension, SignatureVerdict* verdict);

// The column block: once per run which columns are chosen, then one call per entry.
void PrepareSignatureColumns();
void FillSignatureColumns(const QString& path, const QString& name, bool isFolder, RowCells& cells);
