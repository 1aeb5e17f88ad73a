/*
 * Checks how message texts become the one-line failure reports printed without a window.
 * FailureLinesOfText splits a text at its CR LF lines, joins the parts with ": " after the
 * program's name, drops a closing full stop, escapes control characters and gives one line per
 * distinct failure line, repeated lines only once. FailureLine builds such a line from parts given
 * apart.
 */
#include <gtest/gtest.h>

#include "common/failure_line.h"

// Message texts as the window shows them (parts on lines of their own, CR LF) and the lines a run
// without a window prints for them.
TEST(FailureLine, MessageTextsBecomeOneLinePerFailure) {
  const struct {
    const char* name;
    QString text;
    QStringList lines;
  } cases[] = {
      {"what, path and reason", "This folder does not exist:\r\n/data/x\r\nNo such file or directory",
       {"tabulon: This folder does not exist: /data/x: No such file or directory"}},
      {"a sentence alone loses its full stop", "No screen was found. Tabulon will close now.",
       {"tabulon: No screen was found. Tabulon will close now"}},
      {"a path keeps its blanks and its dot", "This folder does not exist:\r\n lead/trail. \r\nNot a directory",
       {"tabulon: This folder does not exist:  lead/trail. : Not a directory"}},
      {"a single line after a blank line is one more part", "The file could not be written:\r\n\r\n/o/l.csv\r\n\r\n(disk full)",
       {"tabulon: The file could not be written: /o/l.csv: (disk full)"}},
      {"several lines are several failures, each said once",
       "The file could not be written:\r\n\r\ncannot reach /h/.config: Permission denied\r\ncannot reach /h/.config: "
       "Permission denied\r\ncannot write /h/b: Disk full",
       {"tabulon: The file could not be written: cannot reach /h/.config: Permission denied",
        "tabulon: The file could not be written: cannot write /h/b: Disk full"}},
      {"control characters of a name are escaped",
       QStringLiteral("This folder does not exist:\r\n/a\nb\tc\x1b\r\nNo such file or directory"),
       {"tabulon: This folder does not exist: /a\\nb\\tc\\x1b: No such file or directory"}},
      {"nothing", "", {}},
  };
  // Lists are compared whole, so the count and order of the lines both matter; an empty text must
  // give no line at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureLinesOfText(c.text), c.lines);
  }
  // The carriage return inside the path comes out escaped, and only the closing full stop goes,
  // the quotes stay.
  EXPECT_EQ(FailureLine("no output was made", "/o/\rx.csv", "the \"csv\" output failed: disk full."),
            "tabulon: no output was made: /o/\\rx.csv: the \"csv\" output failed: disk full");
  EXPECT_EQ(FailureLine("could not start"), "tabulon: could not start");
}
