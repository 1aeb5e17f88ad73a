#pragma once
// The detail numbers "Shell.Application" answers in GetDetailsOf: for each, the property it
// names, the image-metadata tool's tags that hold it (asked in order, keys "[Group] Name"), the
// media library's parameter, and the form its text takes. The table is in detail_table.cpp.

// How a detail's text is written (shell_details.cpp).
enum class DetailForm {
  Text,    // as the source gives it, blanks trimmed
  List,    // several values as the image-metadata tool prints them ("a, b")
  Date,    // the locale's short date with a four-digit year, a blank, hours and minutes
  Rating,  // "N Stars"
  Length,  // "hh:mm:ss"
  Number,  // the leading whole number (track, pages, words)
  Year,    // the four-digit year
};

constexpr int DetailMaxTags = 12;

// Which files a tag is asked for: office documents (Office Open XML and OpenDocument) name their
// properties with the XMP names of pictures, but "Subject" there is the subject, not the keywords.
enum class DetailScope { Any, Documents, NotDocuments };

struct DetailTagKey {
  const char* key = nullptr;  // "[Group] Name"
  DetailScope scope = DetailScope::Any;
  // A Length whose tag gives the tool's number (not its printed text): the seconds of one unit.
  int secondsPerUnit = 0;
};

struct ShellDetailRow {
  int number;
  const char* property;              // the property the number names
  DetailForm form;
  const char* mediaParameter;        // media library parameter of the general stream, or null
  bool mediaFirst;                   // the media library is asked before the tool
  DetailTagKey tags[DetailMaxTags];  // tool tags in the order they are asked; the rest null
};

// The row of a detail number; null for a number that has none.
const ShellDetailRow* FindShellDetailRow(int number);
// Every row, in the order of their numbers.
const ShellDetailRow* ShellDetailRows(int* count);
