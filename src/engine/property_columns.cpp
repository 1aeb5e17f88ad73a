/*
 * Fills the file-property columns of a row by asking the desktop's "Shell.Application" object for
 * one detail number per chosen column, and the link column with a shortcut's or link's target.
 * PreparePropertyColumns must run once before any FillPropertyColumns. It chooses the slots, takes
 * the control-code switch and this system's version range, and passes the exiftool tags of the
 * chosen details to ExifToolAskOnly. FillPropertyColumns then reads each slot's detail through
 * ReadShellDetail and writes it in the form its table row names. A comments column that comes back
 * empty falls back to the picture's XPComment.
 */
#include "engine/property_columns.h"

#include <sys/stat.h>

#include "base/formatting.h"
#include "base/system_values.h"
#include "common/file_read.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/listing_options.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/com/comate.h"
#include "platform/com/shell_details.h"

namespace {

// Direction marks stay in property tags (a tweak), as the run was started with.
bool keepControlCodes = false;

// How a property column writes its value.
enum class PropertyForm { Word, List, Comments, Rating, DateText, Plain, Right, Trimmed };

// One row of PropertyColumns: `identifier` is matched against the chosen column names and in
// ShellDetailNumber, and `form` picks the case of FillPropertyColumns' switch.
struct PropertyColumn {
  const char* identifier;
  PropertyForm form;
  // Detail numbers for WindowsVersionCode 104 and up, 103, 101-102, 100, 80-99, 70-79, 51-69;
  // -1 where that version has none.
  int numbers[7];
};

// Indexed by VersionRange. For example, EXT WinSubtitle at version code 100 is range 3, detail
// 208; at code 60 it is range 6, -1, so its cell is never asked for.
constexpr PropertyColumn PropertyColumns[] = {
    {"EXT WinTitle", PropertyForm::Word, {21, 21, 21, 21, 21, 21, 10}},
    {"EXT WinSubtitle", PropertyForm::Word, {215, 216, 210, 208, 204, 195, -1}},
    {"EXT WinSubject", PropertyForm::Word, {22, 22, 22, 22, 22, 22, 11}},
    {"EXT WinStatus", PropertyForm::Word, {134, 135, 129, 127, 126, 126, -1}},
    {"EXT WinRating", PropertyForm::Rating, {19, 19, 19, 19, 19, 19, -1}},
    {"EXT WinTags", PropertyForm::List, {18, 18, 18, 18, 18, 18, -1}},
    {"EXT WinCategories", PropertyForm::List, {23, 23, 23, 23, 23, 23, 12}},
    {"EXT WinComments", PropertyForm::Comments, {24, 24, 24, 24, 24, 24, 14}},
    {"EXT WinAuthors", PropertyForm::List, {20, 20, 20, 20, 20, 20, 9}},
    {"EXT WinPersons", PropertyForm::List, {271, 272, 266, 263, 259, 245, -1}},
    {"EXT WinDateTaken", PropertyForm::DateText, {12, 12, 12, 12, 12, 12, 25}},
    {"EXT WinDateAcquired", PropertyForm::DateText, {136, 137, 131, 129, 128, 128, -1}},
    {"EXT WinCopyright", PropertyForm::Word, {25, 25, 25, 25, 25, 25, 15}},
    {"EXT WinProgramName", PropertyForm::Word, {42, 43, 37, 35, 35, 35, -1}},
    {"EXT WinArtists", PropertyForm::List, {13, 13, 13, 13, 13, 13, 16}},
    {"EXT WinAlbum", PropertyForm::Word, {14, 14, 14, 14, 14, 14, 17}},
    {"EXT WinGenre", PropertyForm::Word, {16, 16, 16, 16, 16, 16, 20}},
    {"EXT WinComposers", PropertyForm::List, {243, 244, 238, 236, 232, 219, -1}},
    {"EXT WinYear", PropertyForm::Plain, {15, 15, 15, 15, 15, 15, 18}},
    {"EXT WinTrack", PropertyForm::Right, {26, 26, 26, 26, 26, 26, 19}},
    {"EXT WinLength", PropertyForm::Plain, {27, 27, 27, 27, 27, 27, 21}},
    {"EXT WinBPM", PropertyForm::Right, {242, 243, 237, 235, 231, 218, -1}},
    {"EXT WinInitialKey", PropertyForm::Trimmed, {246, 247, 241, 238, 234, 220, -1}},
    {"EXT WinPages", PropertyForm::Right, {157, 158, 152, 150, 149, 148, -1}},
    {"EXT WinSlides", PropertyForm::Right, {158, 159, 153, 151, 150, 149, -1}},
    {"EXT WinWords", PropertyForm::Right, {160, 161, 155, 153, 152, 151, -1}},
    {"EXT WinCreated", PropertyForm::DateText, {152, 153, 147, 145, 144, 143, -1}},
    {"EXT WinLastSaved", PropertyForm::DateText, {154, 155, 149, 147, 146, 145, -1}},
    {"EXT TotalEditingTime", PropertyForm::Plain, {159, 160, 154, 152, 151, 150, -1}},
};

// The range of a version code: the first threshold it reaches.
int VersionRange(int code) {
  // Descending, so the first threshold reached is the highest range. Code 102 fails 104 and 103
  // and reaches 101, giving index 2; code 50 reaches none and gives -1.
  static constexpr int thresholds[7] = {104, 103, 101, 100, 80, 70, 51};
  for (int i = 0; i < 7; ++i)
    if (code >= thresholds[i]) return i;
  return -1;
}

// Set by PreparePropertyColumns. A zero linkSlot.position leaves the link column out.
std::vector<ColumnSlot<PropertyColumn>> propertySlots;
ColumnSlot<PropertyColumn> linkSlot;
// The range of this system's version code in the detail-number tables; -1: no details at all.
int versionRange = -1;

// The leading whole number of a text (blanks and a sign before the digits); 0 when there is none.
qint64 LeadingInteger(const QString& text) {
  // Example: " -12abc" gives -12, "x" gives 0. The digit loop stops once v reaches 2^50, so v * 10
  // + 9 stays far inside qint64.
  qsizetype p = 0;
  while (p < text.size() && text[p] == u' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
  qint64 v = 0;
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9' && v < (qint64(1) << 50)) v = v * 10 + (text[p++].unicode() - '0');
  return negative ? -v : v;
}

// The target of a link entry: an internet shortcut's address, a shell link's target with its
// arguments, and for any symbolic link (of whatever name) the path it points to.
QString LinkValue(const QString& path, const QString& name) {
  struct stat st{};
  // lstat does not follow the link, so a symbolic link is resolved whatever its extension, before
  // the .url and .lnk cases.
  if (::lstat(ReachablePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ResolveShortcut(path);
  const QString extension = ColumnExtension(name).toLower();
  if (extension == QLatin1String("url")) return ReadUrlShortcut(path);
  if (extension == QLatin1String("lnk")) return ResolveShortcut(path);
  return QString();
}

}  // namespace

QString ReadShellDetail(const QString& folder, const QString& fileName, int detailNumber) {
  // Quoted arguments of command strings: "$" and "'" travel escaped; every other character,
  // undecodable name bytes included, reaches the shell object as it is.
  const QString quotedFolder = EscapeForComate(folder);
  const QString quotedName = EscapeForComate(fileName);
  // Each object read below exists only if the one before it does. The value stays empty at the
  // first one that is missing.
  COMateObject* shell = ComCreateObject(QStringLiteral("Shell.Application"), 0, 1);
  if (!shell) return QString();
  QString value;
  COMateObject* items = nullptr;
  COMateObject* item = nullptr;
  COMateObject* space = shell->ReadObject(QStringLiteral("NameSpace('") + quotedFolder + QStringLiteral("')"));
  if (space) {
    items = space->ReadObject(QStringLiteral("Items"));
    // ParseName is asked only after Items was read.
    if (items) item = space->ReadObject(QStringLiteral("ParseName('") + quotedName + QStringLiteral("')"));
    if (item)
      value = space->ReadString(QStringLiteral("GetDetailsOf(") + QString::number(item->Handle()) +
                                QStringLiteral(" As COMateObject, ") + QString::number(detailNumber) + u')');
  }
  // Released in reverse order of creation, skipping any that were never made, so every created
  // object is released on every path.
  for (COMateObject* o : {item, items, space, shell})
    if (o) o->Release();
  if (!keepControlCodes) {
    value.remove(QChar(0x200E));
    value.remove(QChar(0x200F));
  }
  return value;
}

int ShellDetailNumber(const QString& columnIdentifier, int windowsVersionCode) {
  // Example: ("EXT WinRating", 70) gives range 5, detail 19. "EXT WinLink" is not in the table and
  // gives -1.
  const int range = VersionRange(windowsVersionCode);
  if (range < 0) return -1;
  for (const PropertyColumn& c : PropertyColumns)
    if (columnIdentifier == QLatin1String(c.identifier)) return c.numbers[range];
  return -1;
}

void PreparePropertyColumns(const ColumnOptions& options) {
  propertySlots = ChosenColumns(PropertyColumns);
  linkSlot = ChosenColumn<PropertyColumn>(nullptr, "EXT WinLink");
  keepControlCodes = options.keepControlCodes;
  // Until this runs, versionRange stays -1 and every property cell is left unasked.
  versionRange = VersionRange(WindowsVersionCode);
  // The desktop's details of any file read the tool's tags.
  QStringList tags;
  for (const ColumnSlot<PropertyColumn>& s : propertySlots) {
    // Only details this version has add tags; a comments column always adds XPComment for its
    // fallback.
    if (versionRange >= 0 && s.row->numbers[versionRange] >= 0) tags << ShellDetailTags(s.row->numbers[versionRange]);
    if (s.row->form == PropertyForm::Comments) tags << QStringLiteral("[EXIF] XPComment");
  }
  if (!tags.isEmpty()) ExifToolAskOnly(tags);
}

void FillPropertyColumns(const QString& folderPath, const QString& storedName, bool isFolder,
                         RowCells& cells) {
  for (const ColumnSlot<PropertyColumn>& s : propertySlots) {
    // A -1 number skips the shell call and yields an empty value.
    const int number = versionRange < 0 ? -1 : s.row->numbers[versionRange];
    const QString value = number < 0 ? QString() : ReadShellDetail(folderPath, storedName, number);
    QString& cell = cells.Text(s.position);
    switch (s.row->form) {
      case PropertyForm::Word:
        if (!value.isEmpty()) cell = CutTextAtWord(value, s.width, CutMark);
        break;
      case PropertyForm::List:
        if (!value.isEmpty()) cell = CutTextAtWord(ListText(value), s.width, CutMark);
        break;
      case PropertyForm::Comments: {
        // A comment the desktop does not show may still be in the picture's Windows comment.
        QString comment = value;
        // Only files fall back; a folder's stored name carries its leading "/".
        if (comment.isEmpty() && !isFolder)
          comment = ExifToolTag(folderPath + storedName, QStringLiteral("[EXIF] XPComment"));
        if (!comment.isEmpty()) cell = CutTextAtWord(comment, s.width, CutMark);
        break;
      }
      case PropertyForm::Rating: {
        // A rating shows only when positive; 0 or a text without leading digits leaves the cell as
        // it was.
        const qint64 stars = LeadingInteger(value);
        if (stars > 0) cell = RightAligned(QString::number(stars), s.width);
        break;
      }
      case PropertyForm::DateText:
        // Every '?' is removed from the date text.
        if (!value.isEmpty()) cell = QString(value).remove(u'?');
        break;
      // Plain and Trimmed write the cell even when the value is empty, while the other forms leave
      // it untouched.
      case PropertyForm::Plain: cell = value; break;
      case PropertyForm::Right:
        if (!value.isEmpty()) cell = RightAligned(value, s.width);
        break;
      case PropertyForm::Trimmed: cell = value.trimmed(); break;
    }
  }
  if (linkSlot.position) {
    // A folder's stored name starts with "/", which is dropped to build its path.
    const QString name = isFolder ? storedName.mid(1) : storedName;
    const QString target = LinkValue(folderPath + name, name).trimmed();
    if (!target.isEmpty()) cells.Set(linkSlot.position, CutText(target, linkSlot.width));
  }
}
