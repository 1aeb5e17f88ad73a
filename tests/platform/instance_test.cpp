/*
 * Checks that a named mutex shows up as already existing to a second creator for as long as any
 * handle to it stays open, whether that handle holds it, has released it or was created without
 * ownership. WorkDir is pointed at a temporary folder for the test and cleared at its end.
 */
#include <gtest/gtest.h>

#include "base/state.h"
#include "platform/instance.h"
#include "test_support.h"

TEST(NamedMutex, ExistsWhileSomeoneHoldsIt) {
  TempFolder dir;
  WorkDir = dir.path();
  bool existed = true;
  int owner = CreateNamedMutex("Tabulon Working", true, &existed);
  ASSERT_GE(owner, 0);
  EXPECT_FALSE(existed);
  int second = CreateNamedMutex("Tabulon Working", true, &existed);
  EXPECT_TRUE(existed);
  CloseNamedMutex(second);
  // Released but still open: it still exists.
  ReleaseNamedMutex(owner);
  second = CreateNamedMutex("Tabulon Working", true, &existed);
  EXPECT_TRUE(existed);
  CloseNamedMutex(second);
  // Once both handles are closed the name is free, so the next creation reports that nothing
  // existed.
  CloseNamedMutex(owner);
  second = CreateNamedMutex("Tabulon Working", false, &existed);
  EXPECT_FALSE(existed);
  // Created without ownership, it still marks a running instance.
  int third = CreateNamedMutex("Tabulon Working", false, &existed);
  EXPECT_TRUE(existed);
  CloseNamedMutex(third);
  CloseNamedMutex(second);
  WorkDir.clear();
}
