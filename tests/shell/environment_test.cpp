/*
 * Exercises the start-up environment helpers: version codes, colour blending, locale date and time
 * masks, scale factors read from the key store, and the fonts and images that SetupEnvironment and
 * LoadEmbeddedImages load. Several tests change process-wide state (the key-store file,
 * GuiScaleFactor, ScaleFactor, FontScale, the C locale) and put it back at their end, so later
 * tests see scale 1 and the default key store.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <clocale>

#include "base/text_table.h"
#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/long_loop.h"
#include "platform/keystore.h"
#include "test_support.h"
#include "ui/environment.h"

TEST(Environment, VersionCodes) {
  struct Case { const char* text; int build; int code; };
  const Case cases[] = {
      {"1.0.0", 0, 5}, {"2.5.1", 0, 51}, {"2.6.3", 0, 81}, {"2.7.0", 0, 999}, {"", 0, 999},
      {"2.10.0", 19045, 104}, {"2.10.0", 22631, 104}, {"2.10.0", 26100, 106}, {"2.10.0", 14393, 100},
      {"2.10.0", 17763, 104}, {"2.10.0", 17762, 103}, {"2.10.0", 16299, 102}, {"2.10.0", 15063, 101},
  };
  // For "2.10.0" the build refines the code: 17763 gives 104 and 17762 gives 103, so each build
  // threshold raises the step. "2.7.0" and an empty text both give 999.
  for (const Case& c : cases)
    EXPECT_EQ(RefineVersionCode(OsVersionCode(QString::fromLatin1(c.text)), c.build), c.code) << c.text << " " << c.build;
}

TEST(Environment, BlendColour) {
  const QColor white(0xFF, 0xFF, 0xFF), black(0, 0, 0);
  // The expected values fit a weight out of 256 with truncation: 255*57/256 is about 56.8, which
  // gives 56; at 128 each channel is the mean, as (10+20)/2 = 15.
  EXPECT_EQ(BlendColour(white, black, 199), QColor(56, 56, 56));
  EXPECT_EQ(BlendColour(white, black, 256), black);
  EXPECT_EQ(BlendColour(white, black, 0), white);
  EXPECT_EQ(BlendColour(QColor(10, 100, 200), QColor(20, 50, 0), 128), QColor(15, 75, 100));
}

TEST(Environment, LocaleDateMask) {
  struct Case { const char* format; const char* mask; };
  const Case cases[] = {
      {"dd.MM.yyyy", "%dd.%mm.%yyyy"}, {"M/d/yyyy", "%mm/%dd/%yyyy"}, {"yyyy-MM-dd", "%yyyy-%mm-%dd"},
      {"d.M.yy", "%dd.%mm.%yy"},       {"dd/MM/yyyy", "%dd/%mm/%yyyy"}, {"M/d/yy", "%mm/%dd/%yy"},
      {"YYYY-MM-DD", "%yyyy-%mm-%dd"},
  };
  // A single d or M widens to two digits, yy stays two, and upper-case YYYY and DD are read like
  // yyyy and dd.
  for (const Case& c : cases) EXPECT_EQ(MakeLocaleDateMask(QString::fromLatin1(c.format)), c.mask) << c.format;
  EXPECT_EQ(ToLocaleTimeFormat("h:mm:ss AP"), "h:mm:ss tt");
  EXPECT_EQ(ToLocaleTimeFormat("h:mm:ss ap"), "h:mm:ss tt");
  EXPECT_EQ(ToLocaleTimeFormat("HH:mm:ss"), "HH:mm:ss");
}

TEST(Environment, ScaleFactorFromTheKeyStore) {
  struct Case { const char* stored; float gui; float scale; float font; };
  // Values below 1, unparsable text, a comma or nan leave all three factors at 1; in the two
  // accepted cases FontScale is the factor plus 0.1.
  const Case cases[] = {
      {nullptr, 1.0f, 1.0f, 1.0f}, {"1.0", 1.0f, 1.0f, 1.0f},   {"0.8", 1.0f, 1.0f, 1.0f},
      {"abc", 1.0f, 1.0f, 1.0f},   {"1,25", 1.0f, 1.0f, 1.0f},  {"nan", 1.0f, 1.0f, 1.0f},
      {"1.25", 1.25f, 1.25f, 1.35f}, {"2", 2.0f, 2.0f, 2.1f},
  };
  TempFolder dir;
  SetKeyStoreFile(dir.file("registry"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    // The file is removed before each case, so the absent case finds no value left by the case
    // before it.
    QFile::remove(dir.file("registry"));
    if (c.stored) KeyStoreWriteString(RootKey::CurrentUser, T(Text::Registry_Subkey), "GuiScaleFactor", c.stored);
    ReadScaleFactors();
    EXPECT_FLOAT_EQ(GuiScaleFactor, c.gui);
    EXPECT_FLOAT_EQ(ScaleFactor, c.scale);
    EXPECT_FLOAT_EQ(FontScale, c.font);
  }
  SetKeyStoreFile(QString());
  GuiScaleFactor = ScaleFactor = FontScale = 1.0f;
}

TEST(Environment, ScaleFactorIsWrittenWithAPointInAnyLocale) {
  // The name is copied, because the pointer setlocale returns can be overwritten by the next call.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the C locale then proves nothing less
  EXPECT_EQ(FormatGuiScaleFactor(1.25f), "1.25");
  EXPECT_EQ(FormatGuiScaleFactor(1.0f), "1.00");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Environment, FontsImagesAndColours) {
  // Loads the fonts, images, colours, cursors and locale values that the checks below read.
  SetupEnvironment();
  for (int n : {1, 10, 11, 14, 15, 20}) EXPECT_TRUE(IsFont(n)) << n;
  QFontInfo listing(FontObject(15));
  EXPECT_TRUE(listing.fixedPitch()) << listing.family().toStdString();
  EXPECT_TRUE(FontObject(11).bold());
  EXPECT_EQ(FontObject(15).pointSize(), 9);
  struct Image { int number; int size; };
  // Each pair is an image number and its square size in pixels at scale 1.
  const Image images[] = {{0, 128}, {20, 128}, {1, 64}, {5, 64}, {15, 8}, {17, 8}, {10, 16}, {14, 16},
                          {21, 16}, {23, 16}, {24, 16}, {101, 16}, {105, 16}, {110, 16}, {111, 16}};
  for (const Image& i : images) {
    EXPECT_EQ(ImageWidth(i.number), i.size) << i.number;
    EXPECT_EQ(ImageHeight(i.number), i.size) << i.number;
  }
  EXPECT_TRUE(ListMarkBackColour.isValid());
  EXPECT_TRUE(CursorsLoaded);
  EXPECT_EQ(WindowsVersionCode, 104);
  EXPECT_FALSE(LocaleDecimalSeparator.isEmpty());
  EXPECT_TRUE(LocaleDateMask.contains("%dd") && LocaleDateMask.contains("%mm") && LocaleDateMask.contains("%yy"));
}

TEST(Environment, LargerScaleEnlargesThePictures) {
  // At 1.5 the 128-pixel images become 192, while image 101 keeps 16.
  ScaleFactor = 1.5f;
  LoadEmbeddedImages();
  EXPECT_EQ(ImageWidth(0), 192);
  EXPECT_EQ(ImageWidth(3), 96);
  EXPECT_EQ(ImageWidth(20), 192);
  EXPECT_EQ(ImageWidth(101), 16);
  // The images are reloaded at scale 1, so later tests see the unscaled sizes.
  ScaleFactor = 1.0f;
  LoadEmbeddedImages();
}
