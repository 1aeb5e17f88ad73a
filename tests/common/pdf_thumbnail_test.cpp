// The thumbnail of a PDF page too large to draw whole: a small one needs little memory.
#include <gtest/gtest.h>

#include <utility>

#include "../engine/document_support.h"
#include "base/state.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/images.h"

namespace {

TEST(PdfThumbnail, APageTooLargeToDrawHasASmallThumbnail) {
  TempFolder folder, work;
  const QString savedWorkDir = std::exchange(WorkDir, work.path());
  const QString pdf = folder.file("huge.pdf");
  WriteFile(pdf, doctest::HugePagePdf());
  const int thumb = GetShellThumbnail(pdf, -1, 100, 100, 24);
  ASSERT_NE(thumb, 0) << "a small thumbnail of the page needs little memory";
  EXPECT_EQ(ImageObject(thumb)->size(), QSize(100, 100));
  FreeImage(thumb);
  WorkDir = savedWorkDir;
}

}  // namespace
