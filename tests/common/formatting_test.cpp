#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/column_table.h"
#include "base/formatting.h"
#include "base/system_values.h"

namespace {

// Every test starts in a German-like locale (decimal ",", thousands ".") with the own number
// format off and cutting allowed, and leaves the globals as it found them.
class Formatting : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDecimal_ = LocaleDecimalSeparator;
    savedThousands_ = LocaleThousandsSeparator;
    savedOn_ = NumberFormatOn;
    savedIndex_ = NumberFormatIndex;
    savedNoEllipsis_ = NoStringEllipsis;
    LocaleDecimalSeparator = ",";
    LocaleThousandsSeparator = ".";
    NumberFormatOn = false;
    NumberFormatIndex = 0;
    NoStringEllipsis = false;
  }
  void TearDown() override {
    LocaleDecimalSeparator = savedDecimal_;
    LocaleThousandsSeparator = savedThousands_;
    NumberFormatOn = savedOn_;
    NumberFormatIndex = savedIndex_;
    NoStringEllipsis = savedNoEllipsis_;
  }

 private:
  QString savedDecimal_, savedThousands_;
  bool savedOn_ = false, savedNoEllipsis_ = false;
  int savedIndex_ = 0;
};

QString U(const char16_t* text) { return QString::fromUtf16(text); }

const int LocaleFormat = -1;  // number format off: the locale's characters

}  // namespace

TEST_F(Formatting, NumbersWithChosenOrLocaleSeparators) {
  struct Case {
    int format;  // index into NumberSeparators, or LocaleFormat
    double value;
    int decimals;
    const char16_t* expected;
  };
  const Case cases[] = {
      {2, 1234567.891, 2, u"1'234'567.89"},
      {4, 1234567.891, 2, u"1234567,89"},
      {0, 1234567.891, 2, u"1234567.89"},
      {1, -1234567.891, 1, u"-1,234,567.9"},
      {5, 1234567.891, 2, u"1.234.567,89"},
      {7, 1234567.891, 2, u"1\u00A0234\u00A0567,89"},
      {LocaleFormat, 1234567.891, 2, u"1.234.567,89"},
      {LocaleFormat, -123456, 0, u"-123.456"},       // the minus sign is not grouped
      {LocaleFormat, 999.996, 2, u"1.000,00"},       // rounding carries into a new group
      {LocaleFormat, 1234.6, 0, u"1.235"},           // no decimal character without decimals
      {LocaleFormat, -0.001, 2, u"0,00"},            // no "-0,00"
      {LocaleFormat, 1e20, 0, u"100.000.000.000.000.000.000"},
      {LocaleFormat, 2.7, -3, u"3"},                 // decimals below 0 count as 0
      {LocaleFormat, std::numeric_limits<double>::infinity(), 2, u"+Infinity"},
      {LocaleFormat, -std::numeric_limits<double>::infinity(), 2, u"-Infinity"},
      {LocaleFormat, std::nan(""), 2, u"NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.expected).toStdString());
    NumberFormatOn = c.format != LocaleFormat;
    NumberFormatIndex = c.format;
    EXPECT_EQ(FormatNumberLocalized(c.value, c.decimals), QString::fromUtf16(c.expected));
  }
  // An index that names no entry falls back to the locale instead of reading past the list.
  NumberFormatOn = true;
  NumberFormatIndex = 8;
  EXPECT_EQ(FormatNumberLocalized(1234.5, 1), "1.234,5");
  NumberFormatIndex = -1;
  EXPECT_EQ(FormatNumberLocalized(1234.5, 1), "1.234,5");
  // At most 512 decimals.
  EXPECT_EQ(FormatNumberLocalized(1.5, 600).size(), 2 + 512);
}

TEST_F(Formatting, NormalizedTextIsThePlainNumberForEveryFormat) {
  const double values[] = {0.5, 999.25, -1234567.891, 12345678};
  for (int format = LocaleFormat; format < NumberSeparators.size(); ++format) {
    NumberFormatOn = format != LocaleFormat;
    NumberFormatIndex = format;
    for (double v : values) {
      const QString shown = FormatNumberLocalized(v, 2);
      SCOPED_TRACE(shown.toStdString());
      const QString normal = NormalizeNumberText(shown);
      EXPECT_EQ(normal, PlainNumberText(v, 2));
      EXPECT_EQ(ClassifyNumberText(normal, u'.', u'\''), 2);
    }
  }
  NumberFormatOn = true;
  NumberFormatIndex = 0;
  EXPECT_EQ(NormalizeNumberText("1234.5"), "1234.5");
  NumberFormatIndex = 4;
  EXPECT_EQ(NormalizeNumberText("1234,5"), "1234.5");
  NumberFormatIndex = 5;  // thousands "." removed before "," becomes "."
  EXPECT_EQ(NormalizeNumberText("1.234,5"), "1234.5");

  // LocalizeDecimalPoint follows the locale only, never the number-format option.
  NumberFormatIndex = 2;
  EXPECT_EQ(LocalizeDecimalPoint("3.14 of 2.0"), "3,14 of 2,0");
  LocaleDecimalSeparator = ".";
  EXPECT_EQ(LocalizeDecimalPoint("3.14"), "3.14");
}

// The integer road of the listing's sizes must give the double road's text to the byte, ties
// included (a size whose KiB value ends in exactly half a hundredth rounds to the even digit).
TEST_F(Formatting, SizesMadeWithIntegersMatchTheDoubleText) {
  std::vector<qint64> sizes;
  for (qint64 v = 0; v < 5000; ++v) sizes.push_back(v);
  // Odd multiples of 2^(shift-3) are ties: 128 bytes are 0.125 KiB.
  for (int shift : {10, 20, 30})
    for (qint64 j = 0; j < 40; ++j) sizes.push_back((2 * j + 1) << (shift - 3));
  // Up to 2^53 a double holds every size exactly; beyond, only the integers do (below).
  for (qint64 v = 1; v < (qint64(1) << 53); v = v * 3 + 7) {
    sizes.insert(sizes.end(), {v, v + 1});
    if (v < (qint64(1) << 43)) sizes.push_back(v * 1024 + 5);
  }
  for (qint64 v : {qint64(1) << 53, (qint64(1) << 53) - 1}) sizes.push_back(v);
  for (int format = LocaleFormat; format < NumberSeparators.size(); format += 2) {
    NumberFormatOn = format != LocaleFormat;
    NumberFormatIndex = format;
    for (qint64 v : sizes)
      for (int shift : {0, 10, 20, 30}) {
        const int decimals = shift == 0 ? 0 : 2;
        ASSERT_EQ(FormatBinaryFractionLocalized(v, shift, decimals), FormatNumberLocalized(std::ldexp(double(v), -shift), decimals))
            << v << " >> " << shift;
      }
  }
  EXPECT_TRUE(NumberSeparatorsPlain());
  LocaleThousandsSeparator = "\t";
  NumberFormatOn = false;
  EXPECT_FALSE(NumberSeparatorsPlain());
}

// Beyond 2^53 bytes, and for sums beyond 64 bits, every digit is still the exact value's.
TEST_F(Formatting, SizesAndSumsBeyondADoubleKeepEveryDigit) {
  NumberFormatOn = true;
  NumberFormatIndex = 1;  // "." decimal, "," thousands
  const qint64 maxSize = std::numeric_limits<qint64>::max();
  EXPECT_EQ(FormatBinaryFractionLocalized((qint64(1) << 53) + 1, 0, 0), "9,007,199,254,740,993");
  EXPECT_EQ(FormatBinaryFractionLocalized((qint64(1) << 53) + 1, 10, 2), "8,796,093,022,208.00");
  EXPECT_EQ(FormatBinaryFractionLocalized(maxSize, 0, 0), "9,223,372,036,854,775,807");
  EXPECT_EQ(FormatBinaryFractionLocalized(maxSize, 10, 2), "9,007,199,254,740,992.00");
  // Ties go to the even last digit, as below 2^53.
  EXPECT_EQ(FormatBinaryFractionLocalized((qint64(1) << 60) + 3 * 128, 10, 2), "1,125,899,906,842,624.38");
  EXPECT_EQ(FormatBinaryFractionLocalized((qint64(1) << 60) + 5 * 128, 10, 2), "1,125,899,906,842,624.62");

  const WideCount tenEiB = WideCount(10) << 60;
  EXPECT_EQ(FormatWideFractionLocalized(tenEiB, 0, 0), "11,529,215,046,068,469,760");
  EXPECT_EQ(FormatWideFractionLocalized(tenEiB, 30, 2), "10,737,418,240.00");
  EXPECT_EQ(FormatWideFractionLocalized((WideCount(1) << 64) + 5, 0, 0), "18,446,744,073,709,551,621");
  EXPECT_EQ(FormatWideFractionLocalized((WideCount(1) << 70) + (WideCount(1) << 29), 30, 0), "1,099,511,627,776");
  EXPECT_EQ(FormatWideFractionLocalized((WideCount(1) << 70) + 3 * (WideCount(1) << 29), 30, 0), "1,099,511,627,778");
  const WideCount top = ~WideCount(0);
  EXPECT_EQ(FormatWideFractionLocalized(top, 0, 0), "340,282,366,920,938,463,463,374,607,431,768,211,455");
  EXPECT_EQ(FormatWideFractionLocalized(top, 10, 2), "332,306,998,946,228,968,225,951,765,070,086,144.00");
  EXPECT_EQ(FormatWideFractionLocalized(top, 30, 2), "316,912,650,057,057,350,374,175,801,344.00");
  EXPECT_EQ(FormatWideFractionLocalized((WideCount(1) << 100) + (WideCount(1) << 39), 40, 2),
            "1,152,921,504,606,846,976.50");
}

TEST_F(Formatting, FileNumbersAlwaysUseAPoint) {
  const QLocale savedLocale;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // takes effect where that locale is installed
  NumberFormatOn = true;
  NumberFormatIndex = 5;

  EXPECT_EQ(PlainNumberText(1234567.891, 2), "1234567.89");
  EXPECT_EQ(PlainNumberText(-0.5, 3), "-0.500");
  EXPECT_EQ(PlainNumberText(42.0, 0), "42");
  EXPECT_EQ(PlainNumberText(std::numeric_limits<qint64>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatNumberLocalized(1234.5, 1), "1.234,5");

  std::setlocale(LC_NUMERIC, savedNumeric.c_str());
  QLocale::setDefault(savedLocale);
}

TEST_F(Formatting, ClassifyNumberText) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"-1'234.5", 2}, {"1234'567", 1}, {"12'34", 0},     {".5", 0},          {"1e5", 1},
      {"1.5E-3", 2},   {"", 0},         {"1'234'", 0},    {"+-1", 0},         {"1e", 0},
      {"  42  ", 1},   {"1'234'567.25", 2}, {"1'2345", 0}, {"1.2'345", 0},    {"1.5.3", 0},
      {"1e5e3", 0},    {"5-", 0},       {"1e+5", 1},      {"-", 0},           {"1,5", 0},
      {"1'234e1'000", 0}, {"1.5e3", 2}, {"12 34", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClassifyNumberText(c.text, u'.', u'\''), c.expected);
  }
}

// What a spreadsheet cell makes of a number column's plain text: numbers a double holds as
// written, texts that are no number, and numbers a double would change, which stay text.
TEST_F(Formatting, ClassifySheetNumber) {
  using enum SheetNumber;
  struct Case {
    const char* text;
    SheetNumber expected;
  };
  const Case cases[] = {
      {"0", Integer}, {"1001", Integer}, {"-42", Integer}, {"+7", Integer}, {"  12  ", Integer}, {"1e5", Integer},
      {"1001 Bytes", Text}, {"15360.00 GiB", Text}, {"", Text}, {"n/a", Text}, {"1.5.3", Text},
      {"12.50", Decimal}, {"0.000001", Decimal},
      // Whole numbers: every one below 2^53 is held, none from there on counts as held.
      {"9007199254740991", Integer}, {"-9007199254740991", Integer}, {"0009007199254740991", Integer},
      {"9007199254740992", BeyondDouble}, {"9007199254740993", BeyondDouble}, {"-9007199254740993", BeyondDouble},
      {"18446744073709551615", BeyondDouble}, {"11529215046068469760", BeyondDouble}, {"10000000000000000", BeyondDouble},
      {"1e16", BeyondDouble}, {"1e400", BeyondDouble},
      // Decimals: as many digits as a double keeps, or digits that come back as written.
      {"8796093022208.00", Decimal}, {"1099511627776.25", Decimal}, {"123456789012.3456", Decimal},
      {"0.1234567890123456789", BeyondDouble}, {"1234567890123.456789", BeyondDouble},
      {"9007199254740992.00", BeyondDouble}, {"1.23456789012345678e3", BeyondDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClassifySheetNumber(QString::fromLatin1(c.text)), c.expected);
  }
}

TEST_F(Formatting, CutText) {
  struct Case {
    QString text;
    int max;
    QString expected;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, U(u"abcde\u00BB")},
      {"abc", 1, U(u"\u00BB")},
      {"abc", 0, ""},
      {"", 0, ""},
      {U(u"ab\U0001F600cd"), 5, U(u"ab\U0001F600\u00BB")},
      {U(u"ab\U0001F600cd"), 4, U(u"ab\u00BB")},  // never half a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.max));
    EXPECT_EQ(CutText(c.text, c.max), c.expected);
  }
  NoStringEllipsis = true;
  EXPECT_EQ(CutText("abcdefg", 3), "abcdefg");
}

TEST_F(Formatting, CutTextAtWord) {
  const QChar acute(0x00B4);
  struct Case {
    QString text;
    int max;
    QChar quote;
    QString expected;
  };
  const Case cases[] = {
      {"  hello world  ", 20, acute, "hello world"},
      {"one two three", 9, acute, U(u"one two \u00BB")},
      {"one two three", 13, acute, "one two three"},
      {"abcdefghij", 5, acute, U(u"abcd\u00BB")},
      {"a\r\nb\nc", 10, acute, "a b c"},
      {" \r\n \n  ", 5, acute, ""},
      {"say \"hi\"", 20, acute, U(u"say \u00B4hi\u00B4")},
      {"say \"hi\"", 20, u'"', "say \"hi\""},
      {U(u"abc\U0001F600def"), 5, acute, U(u"abc\u00BB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.max));
    EXPECT_EQ(CutTextAtWord(c.text, c.max, c.quote), c.expected);
  }
  // Without cutting the text is still made one line, trimmed and its quotes replaced.
  NoStringEllipsis = true;
  EXPECT_EQ(CutTextAtWord(" line1\r\nline2 \"q\" long long ", 5, acute), U(u"line1 line2 \u00B4q\u00B4 long long"));
}

TEST_F(Formatting, FormatNumberByMask) {
  struct Case {
    const char* mask;
    qint64 value;
    const char* expected;
  };
  const Case cases[] = {
      {"###'###'##0 MegaBytes", 1234567, "  1'234'567 MegaBytes"},
      {"###'###'##0 MegaBytes", 1234, "     1'234 MegaBytes"},
      {"###'###'##0 MegaBytes", 950, "      950 MegaBytes"},
      {"###'###'##0 MegaBytes", 0, "        0 MegaBytes"},
      {"##0", 123456, "456"},  // only the lowest digits fit
      {"##0.00", 5, "  0.05"},
      {"$ #,##0", 5, "$    5"},
      {"$ #,##0", 1234, "$ 1,234"},
      {"##0", -5, " -5"},
      {"Size: ", 42, "Size: 42"},
      {">$0000", 255, "00FF"},
      {">$####", 0x1A2B3C, "2B3C"},
      {">$", -1, "FFFFFFFFFFFFFFFF"},
      {">%00000000", 5, "00000101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(FormatNumberByMask(c.mask, c.value), QString(c.expected));
  }
}

TEST_F(Formatting, SmallHelpers) {
  EXPECT_EQ(ReverseText("abc"), "cba");
  EXPECT_EQ(ReverseText(U(u"a\U0001F600b")), U(u"b\U0001F600a"));
  EXPECT_EQ(MinOf(-3, 2), -3);
  EXPECT_EQ(MinOf(5, 5), 5);

  EXPECT_EQ(BcdByteText(0x99), "99");
  EXPECT_EQ(BcdByteText(0x00), "00");
  EXPECT_EQ(BcdByteText(0x1A), "110");
  EXPECT_EQ(BcdByteText(0x9F), "915");
  EXPECT_EQ(BcdByteText(0xA0), "  ");

  EXPECT_EQ(EscapeLink("my file #2 100%20"), "my%20file%20%232%20100%2520");
  EXPECT_EQ(EscapeForComate("it's $5"), "it$0027s $00245");

  EXPECT_EQ(Swap16(0x00FF), -256);
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
}
