#pragma once
// The office readers of the document block: Office Open XML packages (word-processing,
// spreadsheet and presentation), OpenDocument packages and legacy Office files. Each writes only
// the DocumentValues fields its kind names; what cannot be read stays empty, and nothing is
// reported.
//
// Packages are zip containers: every entry is unpacked alone (zip_entries.h, at most 64 MiB) and
// parsed by xml_tree.h without namespace processing, so element names are compared with their
// prefixes as the file writes them. The page size of a word-processing document is streamed from
// its body without building a tree. Legacy files are read through the automation layer's
// "Shell.Application" details and the image-metadata tool's FlashPix tags.
#include <QString>
#include <QStringList>

#include "base/dates.h"

void ReadWordPackage(const QString& path);
void ReadSpreadsheetPackage(const QString& path);
void ReadPresentationPackage(const QString& path);
// `extension` is the file's extension in lower case ("odt", "ods", ...).
void ReadOpenDocumentPackage(const QString& path, const QString& extension);
// `folder` ends with "/"; `name` is the file's name in it.
void ReadLegacyOfficeFile(const QString& folder, const QString& name);
// The image-metadata tool's tags ReadLegacyOfficeFile may ask (through the desktop's details too).
QStringList LegacyOfficeToolTags();

// A package date: the first `length` characters of `text` read with `mask`, taken as universal
// time and turned into local time; 0 when the text does not follow the mask.
date64 PackageDate(const QString& text, int length, const QString& mask);
// The page measures of a word-processing document from its page width and height in twentieths
// of a point (DocumentValues widths, heights and page format).
void ApplyTwipPageSize(const QString& widthTwips, const QString& heightTwips);
