/*
 * Gives, for each detail number, the property it names, how its text is written and where its
 * value is read, all kept in one constant table in ascending order of number. The table has static
 * storage and never changes, so the row pointers both accessors return stay valid for the whole
 * run and are never freed by a caller. FindShellDetailRow looks up one number, while
 * ShellDetailRows hands out the whole table with its length for callers that walk every row. A row
 * that lists fewer than DetailMaxTags tags has its remaining slots value-initialised to a null key
 * with scope Any and unit 0, and that null key is where its tag list ends. For Length rows read
 * from the tool's raw numbers, the third member of a tag key gives the seconds in one unit: 1 for
 * the FlashPix tag of row 159 and 60 for its XML tag.
 */
#include "platform/com/detail_table.h"

#include <iterator>

namespace {
// Short names for the two narrowed scopes keep each table entry compact; a tag written without a
// scope takes DetailScope::Any and is asked for every file. "[XMP] Subject" shows the split: row
// 18 asks it only for files that are not documents, where it holds keywords, and row 22 asks it
// only for documents, where it holds the subject.
constexpr DetailScope Documents = DetailScope::Documents;
constexpr DetailScope NotDocuments = DetailScope::NotDocuments;

// One row per detail number of the table the program reads (version code 104): number, the
// property it names, its form, the media library's general-stream parameter, whether that
// parameter is asked first, and the image-metadata tool's tags in the order they are asked.
// Tags of pictures come before those of documents, then audio and video, so a file answers from
// the kind of data it carries. The length asks the media library first: the tool's duration of
// compressed audio is an estimate.
// clang-format off
const ShellDetailRow Rows[] = {
    {12, "Photo.DateTaken", DetailForm::Date, nullptr, false,
     {{"[EXIF] DateTimeOriginal"}, {"[XMP] DateTimeOriginal"}, {"[EXIF] CreateDate"}, {"[XMP] DateCreated"}}},
    {13, "Music.Artist", DetailForm::List, "Performer", false,
     {{"[ID3] Artist"}, {"[Vorbis] Artist"}, {"[QuickTime] Artist"}, {"[APE] Artist"}, {"[RIFF] Artist"},
      {"[ASF] Author"}, {"[XMP] Artist"}}},
    {14, "Music.AlbumTitle", DetailForm::Text, "Album", false,
     {{"[ID3] Album"}, {"[Vorbis] Album"}, {"[QuickTime] Album"}, {"[APE] Album"}, {"[ASF] AlbumTitle"},
      {"[XMP] Album"}}},
    {15, "Media.Year", DetailForm::Year, "Recorded_Date", false,
     {{"[ID3] Year"}, {"[ID3] RecordingTime"}, {"[Vorbis] Date"}, {"[QuickTime] Year"}, {"[APE] Year"},
      {"[ASF] Year"}, {"[RIFF] DateCreated"}}},
    {16, "Music.Genre", DetailForm::List, "Genre", false,
     {{"[ID3] Genre"}, {"[Vorbis] Genre"}, {"[QuickTime] Genre"}, {"[APE] Genre"}, {"[ASF] Genre"}, {"[RIFF] Genre"},
      {"[XMP] Genre"}}},
    {18, "Keywords", DetailForm::List, "Keywords", false,
     {{"[XMP] Subject", NotDocuments}, {"[IPTC] Keywords"}, {"[EXIF] XPKeywords"}, {"[PDF] Keywords"},
      {"[FlashPix] Keywords"}, {"[XML] Keywords"}, {"[XMP] Keyword", Documents}}},
    {19, "Rating", DetailForm::Rating, nullptr, false,
     {{"[XMP] Rating"}, {"[EXIF] Rating"}, {"[XMP] RatingPercent"}, {"[EXIF] RatingPercent"}, {"[ID3] Popularimeter"}}},
    {20, "Author", DetailForm::List, nullptr, false,
     {{"[EXIF] Artist"}, {"[XMP] Initial-creator", Documents}, {"[XMP] Creator"}, {"[IPTC] By-line"},
      {"[EXIF] XPAuthor"}, {"[PDF] Author"}, {"[FlashPix] Author"}}},
    {21, "Title", DetailForm::Text, "Title", false,
     {{"[XMP] Title"}, {"[EXIF] XPTitle"}, {"[IPTC] ObjectName"}, {"[PDF] Title"}, {"[FlashPix] Title"},
      {"[ID3] Title"}, {"[Vorbis] Title"}, {"[QuickTime] Title"}, {"[APE] Title"}, {"[ASF] Title"}, {"[RIFF] Title"}}},
    {22, "Subject", DetailForm::Text, "Subject", false,
     {{"[EXIF] XPSubject"}, {"[PDF] Subject"}, {"[FlashPix] Subject"}, {"[XMP] Subject", Documents}}},
    {23, "Category", DetailForm::List, nullptr, false,
     {{"[FlashPix] Category"}, {"[XML] Category"}}},
    {24, "Comment", DetailForm::Text, "Comment", false,
     {{"[EXIF] XPComment"}, {"[FlashPix] Comments"}, {"[XMP] Description", Documents}, {"[ID3] Comment"},
      {"[Vorbis] Comment"}, {"[QuickTime] Comment"}, {"[RIFF] Comment"}}},
    {25, "Copyright", DetailForm::Text, "Copyright", false,
     {{"[EXIF] Copyright"}, {"[XMP] Rights"}, {"[IPTC] CopyrightNotice"}, {"[ID3] Copyright"},
      {"[Vorbis] Copyright"}, {"[QuickTime] Copyright"}, {"[ASF] Copyright"}, {"[RIFF] Copyright"}}},
    {26, "Music.TrackNumber", DetailForm::Number, "Track/Position", false,
     {{"[ID3] Track"}, {"[Vorbis] TrackNumber"}, {"[QuickTime] TrackNumber"}, {"[APE] Track"}, {"[ASF] TrackNumber"},
      {"[RIFF] TrackNumber"}}},
    {27, "Media.Duration", DetailForm::Length, "Duration", true,
     {{"[QuickTime] Duration"}, {"[Matroska] Duration"}, {"[ASF] Duration"}, {"[RIFF] Duration"},
      {"[Composite] Duration"}}},
    {33, "Company", DetailForm::Text, nullptr, false,
     {{"[EXE] CompanyName"}, {"[FlashPix] Company"}, {"[XML] Company"}}},
    {34, "FileDescription", DetailForm::Text, nullptr, false,
     {{"[EXE] FileDescription"}}},
    {42, "ApplicationName", DetailForm::Text, nullptr, false,
     {{"[FlashPix] Software"}, {"[XML] Application"}, {"[EXIF] Software"}, {"[XMP] CreatorTool"}, {"[PDF] Creator"}}},
    {134, "Document.ContentStatus", DetailForm::Text, nullptr, false,
     {{"[XML] ContentStatus"}}},
    {136, "DateAcquired", DetailForm::Date, nullptr, false,
     {{"[XMP] DateAcquired"}}},
    {152, "Document.DateCreated", DetailForm::Date, nullptr, false,
     {{"[FlashPix] CreateDate"}, {"[XML] CreateDate"}, {"[PDF] CreateDate"}, {"[XMP] CreateDate"}}},
    {154, "Document.DateSaved", DetailForm::Date, nullptr, false,
     {{"[FlashPix] ModifyDate"}, {"[XML] ModifyDate"}, {"[PDF] ModifyDate"}, {"[XMP] ModifyDate"}}},
    {157, "Document.PageCount", DetailForm::Number, nullptr, false,
     {{"[FlashPix] Pages"}, {"[XML] Pages"}, {"[PDF] PageCount"}}},
    {158, "Document.SlideCount", DetailForm::Number, nullptr, false,
     {{"[FlashPix] Slides"}, {"[XML] Slides"}}},
    // The tool's numbers: its text rounds to a tenth of an hour.
    {159, "Document.TotalEditingTime", DetailForm::Length, nullptr, false,
     {{"[FlashPix] TotalEditTime", DetailScope::Any, 1}, {"[XML] TotalEditTime", DetailScope::Any, 60}}},
    {160, "Document.WordCount", DetailForm::Number, nullptr, false,
     {{"[FlashPix] Words"}, {"[XML] Words"}}},
    {212, "Media.Producer", DetailForm::List, "Producer", false,
     {{"[QuickTime] Producer"}, {"[ASF] Producer"}, {"[Matroska] Producer"}, {"[Vorbis] Producer"}}},
    {213, "Media.Publisher", DetailForm::Text, "Publisher", false,
     {{"[ID3] Publisher"}, {"[QuickTime] Publisher"}, {"[ASF] Publisher"}, {"[Matroska] Publisher"},
      {"[XMP] Publisher"}}},
    {215, "Media.SubTitle", DetailForm::Text, "Track_More", false,
     {{"[ID3] Subtitle"}, {"[QuickTime] Subtitle"}, {"[ASF] Subtitle"}, {"[Matroska] Subtitle"}}},
    {242, "Music.BeatsPerMinute", DetailForm::Text, "BPM", false,
     {{"[ID3] BeatsPerMinute"}, {"[QuickTime] BeatsPerMinute"}, {"[ASF] BeatsPerMinute"}, {"[XMP] Tempo"}}},
    {243, "Music.Composer", DetailForm::List, "Composer", false,
     {{"[ID3] Composer"}, {"[Vorbis] Composer"}, {"[QuickTime] Composer"}, {"[ASF] Composer"}, {"[XMP] Composer"}}},
    {246, "Music.InitialKey", DetailForm::Text, "Initial key", false,
     {{"[ID3] InitialKey"}, {"[QuickTime] InitialKey"}, {"[ASF] InitialKey"}}},
    {252, "ParentalRating", DetailForm::Text, "LawRating", false,
     {{"[ASF] ParentalRating"}, {"[QuickTime] ParentalRating"}}},
    {271, "Photo.PeopleNames", DetailForm::List, nullptr, false,
     {{"[XMP] RegionPersonDisplayName"}, {"[XMP] PersonInImage"}}},
    {297, "Software.ProductName", DetailForm::Text, nullptr, false,
     {{"[EXE] ProductName"}}},
    {298, "Software.ProductVersion", DetailForm::Text, nullptr, false,
     {{"[EXE] ProductVersion"}}},
    {312, "Video.Director", DetailForm::List, "Director", false,
     {{"[QuickTime] Director"}, {"[ASF] Director"}, {"[Matroska] Director"}, {"[Vorbis] Director"}, {"[XMP] Director"}}},
};
// clang-format on
}  // namespace

const ShellDetailRow* FindShellDetailRow(int number) {
  // Walks all 37 rows in order, and since no number appears twice the first match is the only one.
  // So 27 gives the Media.Duration row, while a number between rows such as 17, or outside them
  // such as 0, runs to the end.
  for (const ShellDetailRow& row : Rows)
    if (row.number == number) return &row;
  // Null tells the caller that the number has no row, so it must be checked before any field is
  // read.
  return nullptr;
}

// The count is written through the pointer without a check, so count must not be null; std::size
// gives 37, the number of initialisers, at compile time.
const ShellDetailRow* ShellDetailRows(int* count) {
  *count = int(std::size(Rows));
  // The array decays to a pointer to its first row, number 12; valid indices run from 0 to count -
  // 1, and the numbers rise up to 312.
  return Rows;
}
