// The texts the audio and video readers share: lengths in the nine duration formats, the tool's
// duration texts, rates in a column's unit and as filter measures.
#include <gtest/gtest.h>

#include "base/system_values.h"
#include "engine/audio_columns.h"
#include "engine/media_values.h"
#include "engine/property_filter.h"
#include "engine/state.h"

namespace {

// Each case checks one length against all ten outputs. For 205000 ms (3 min 25 s), format 8 gives
// 205 / 60 = 3.4167 minutes, shown as "3.42". For 59951 ms, the whole-second formats cut the
// milliseconds ("00:00:59", "59") rather than round them, while format 8 rounds 0.9992 minutes up
// to "1.00".
TEST(MediaValues, DurationInEveryFormat) {
  struct Case {
    qint64 ms;
    const char* expected[10];  // formats off, then 0 to 8
  };
  const Case cases[] = {
      {205'000,
       {"00:03:25.000", "00:03:25.000", "00:03:25", "03:25.000", "03:25", "205.000", "205", "00:03", "03", "3.42"}},
      {5'400'000,
       {"01:30:00.000", "01:30:00.000", "01:30:00", "90:00.000", "90:00", "5400.000", "5400", "01:30", "90", "90.00"}},
      // 26 hours: no wrap at 24, and the minute formats count every minute.
      {93'600'000,
       {"26:00:00.000", "26:00:00.000", "26:00:00", "1560:00.000", "1560:00", "93600.000", "93600", "26:00", "1560",
        "1560.00"}},
      {59'951, {"00:00:59.951", "00:00:59.951", "00:00:59", "00:59.951", "00:59", "59.951", "59", "00:00", "00", "1.00"}},
      // A 120-hour recording keeps three hour digits.
      {432'000'123,
       {"120:00:00.123", "120:00:00.123", "120:00:00", "7200:00.123", "7200:00", "432000.123", "432000", "120:00",
        "7200", "7200.00"}},
  };
  for (const Case& c : cases) {
    // The loop starts at -1 so that the column for formats switched off is checked too; its text
    // sits at index format + 1.
    for (int format = -1; format <= 8; ++format) {
      SCOPED_TRACE(testing::Message() << c.ms << " ms, format " << format);
      EXPECT_EQ(FormatDurationAs(c.ms, format), QString::fromUtf8(c.expected[format + 1]));
    }
  }
  EXPECT_EQ(FormatDurationAs(205'000, 9), "") << "a format outside the list";
  // FormatDuration takes the milliseconds as text, as the media library reports a duration.
  EXPECT_EQ(FormatDuration("205000"), "00:03:25.000") << "the duration formats off by default";
}

// The fraction is cut, not rounded, so "0.500" gives "0". Text that is no number gives empty text,
// the same as empty input.
TEST(MediaValues, MediaLibraryDurationsAreWholeMilliseconds) {
  EXPECT_EQ(WholeMilliseconds("205000"), "205000");
  EXPECT_EQ(WholeMilliseconds("1920.000000"), "1920");
  EXPECT_EQ(WholeMilliseconds("0.500"), "0");
  EXPECT_EQ(WholeMilliseconds(""), "");
  EXPECT_EQ(WholeMilliseconds("n/a"), "");
}

// ToolDurationMs gives -1 for text it cannot read. A trailing "(approx)" is ignored. "2 days
// 2:00:00" is 50 hours, that is 180000000 ms. One-digit fields pass ("0:3:5" is 185 s), but
// three-digit seconds, negative seconds and other words such as "minutes" fail.
TEST(MediaValues, ToolDurations) {
  const struct {
    const char* text;
    qint64 ms;
  } cases[] = {
      {"0:03:25", 205'000},
      {"0:03:25 (approx)", 205'000},
      {"0:01:00 (approx)", 60'000},
      {"1:30:00", 5'400'000},
      {"2 days 2:00:00", 180'000'000},
      {"5.00 s", 5'000},
      {"3.06 s (approx)", 3'060},
      {"29.999 s", 29'999},
      {"0 s", 0},
      {"", -1},
      {"-5.00 s", -1},
      {"12 minutes", -1},
      {"0:3:5", 185'000},
      {"0:03:250", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolDurationMs(QString::fromUtf8(c.text)), c.ms) << c.text;
}

// The decimal separator is a process-wide value. It is set to a comma for each test, so cells read
// "44,1", and TearDown puts the saved one back so that later tests see it unchanged.
class Rates : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = LocaleDecimalSeparator;
    LocaleDecimalSeparator = ",";
  }
  void TearDown() override { LocaleDecimalSeparator = saved_; }
  QString saved_;
};

TEST_F(Rates, ColumnsInKilohertzAndKilobits) {
  // The library's texts in kHz and kb/s stay as they are; other units come from the plain number.
  EXPECT_EQ(SamplingRateCell("44.1 kHz", "44100"), "44,1");
  EXPECT_EQ(SamplingRateCell("2 822 kHz", "2822400"), "2822");
  EXPECT_EQ(SamplingRateCell("8 000 Hz", "8000"), "8");
  // "11 025 Hz" is in neither kept unit, so the plain 11025 is scaled: 11025 / 1000 = 11.025,
  // shown as "11,025". Likewise, 850 b/s gives 0.85 and 36864000 gives 36864 rather than the
  // text's 36.9 × 1000.
  EXPECT_EQ(SamplingRateCell("11 025 Hz", "11025"), "11,025");
  EXPECT_EQ(SamplingRateCell("8 000 Hz", ""), "8") << "without the plain number the text's own is scaled";
  EXPECT_EQ(SamplingRateCell("", "8000"), "");
  EXPECT_EQ(BitRateCell("1411 kb/s", "1411200"), "1411");
  EXPECT_EQ(BitRateCell("1411.2 kb/s", "1411200"), "1411,2");
  EXPECT_EQ(BitRateCell("36.9 Mb/s", "36864000"), "36864");
  EXPECT_EQ(BitRateCell("320 kbps", ""), "320") << "the tool's unit";
  EXPECT_EQ(BitRateCell("850 b/s", "850"), "0,85");
}

// RateInKilo reads the text's own number, with space-grouped digits joined, and scales it by the
// unit. "36.9 Mb/s" gives 36900 here, unlike the cell above that used the plain number. "8 000 Hz"
// gives 8, and "kbps" counts as kb/s.
TEST_F(Rates, FilterMeasuresScaleByTheUnit) {
  const struct {
    const char* text;
    double kilo;
  } cases[] = {
      {"12.5 Mb/s", 12'500}, {"850 kb/s", 850}, {"1 411 kb/s", 1'411}, {"2 822 kHz", 2'822},
      {"8 000 Hz", 8},       {"44.1 kHz", 44.1}, {"320 kbps", 320},    {"36.9 Mb/s", 36'900},
  };
  for (const auto& c : cases) {
    double v = 0;
    ASSERT_TRUE(RateInKilo(QString::fromUtf8(c.text), &v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.kilo) << c.text;
  }
  double v = 0;
  // Text with no number, empty or a word such as "VBR", is refused; the tests leave v unchecked
  // after a refusal.
  EXPECT_FALSE(RateInKilo("", &v));
  EXPECT_FALSE(RateInKilo("VBR", &v));

  // The measures of the property filter read the content values of the entry.
  ContentValues = ContentValuesRecord();
  ContentValues.bitRate = "12.5 Mb/s";
  ContentValues.samplingRate = "2 822 kHz";
  ContentValues.frameRate = "29.97";
  ContentValues.duration = "59951";
  ContentValues.width = "3840";
  // Measures are whole numbers: a frame rate of 29.97 gives 29, and a duration of 59951 ms gives
  // 59 seconds.
  EXPECT_EQ(PropertyMeasureValue(6), 12'500);
  EXPECT_EQ(PropertyMeasureValue(7), 2'822);
  EXPECT_EQ(PropertyMeasureValue(5), 29);
  EXPECT_EQ(PropertyMeasureValue(8), 59);
  EXPECT_EQ(PropertyMeasureValue(1), 3'840);
  EXPECT_EQ(PropertyMeasureValue(2), 0) << "a value the entry does not have";
  EXPECT_EQ(PropertyMeasureValue(0), 0);
  // 99999999999999 ms is about 100 billion seconds, far above 2147483647, so the measure stops at
  // that bound.
  ContentValues.duration = "99999999999999";
  EXPECT_EQ(PropertyMeasureValue(8), 2'147'483'647) << "held to the 32-bit range";
  ContentValues = ContentValuesRecord();
}

}  // namespace
