#include <gtest/gtest.h>

#include <QString>

#include "common/text_cells.h"

TEST(TextCells, CellsOfCharactersAsATerminalShowsThem) {
  const struct {
    char32_t c;
    int cells;
  } cases[] = {
      {U'a', 1},      {U'\u00E9', 1},     {U'\u05D0', 1},     {U'\u0627', 1},  // Latin, Hebrew, Arabic
      {U'\u0301', 0}, {U'\u05B8', 0},     {U'\u200D', 0},     {U'\uFE0F', 0},  // marks, joiner, selector
      {U'\u00AD', 1},                                                          // a soft hyphen is shown
      {U'\u1100', 2}, {U'\u1160', 0},                                          // Hangul: leading consonant, vowel
      {U'\u4E00', 2}, {U'\u3042', 2},     {U'\uAC00', 2},     {U'\uFF21', 2},  // ideograph, kana, syllable, full width
      {U'\uFF71', 1}, {U'\u303F', 1},                                          // half width, narrow in its block
      {U'\U0001F600', 2}, {U'\U00020000', 2}, {U'\U0001D670', 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CharacterCells(c.c), c.cells) << std::hex << uint32_t(c.c);
  EXPECT_EQ(TextCells(QString::fromUtf8("中a😀")), 5);
  EXPECT_EQ(TextCells(QString(QChar(0xD83D))), 1) << "a lone half of a pair";
  EXPECT_EQ(TextCells(QString()), 0);
}
