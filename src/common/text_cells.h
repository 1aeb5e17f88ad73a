#pragma once
// How many cells of a monospaced grid a character takes, as a terminal shows it: two for the wide
// and full-width characters of East Asian scripts and for emoji, none for combining marks and
// invisible format characters, one for everything else.
#include <QStringView>

int CharacterCells(char32_t c);
// The cells of a whole text; a surrogate pair is one character, a lone half of one takes a cell.
int TextCells(QStringView text);
