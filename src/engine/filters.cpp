/*
 * Compiles the listing's filter options once per run into file-scope state and then decides, entry
 * by entry, whether a row is dropped. CompileListingFilters must run before FileEntryDropped,
 * SubfolderEntryDropped, FolderRowExcluded and EntryFiltersOn, which read only that state.
 * FreeListingFilters releases the compiled expressions. Two name filters turn comma lists of file
 * types and search words into regular expressions, while the size, date, attribute and path-length
 * filters compare against plain bounds. Drop filters are tested before keep filters, so a drop hit
 * removes an entry even when a keep filter matches it.
 */
#include "engine/filters.h"

#include <QRegularExpression>
#include <limits>
#include <optional>

#include "engine/list_table.h"
#include "engine/listing_context.h"
#include "engine/property_filter.h"
#include "engine/state.h"

namespace {

// One of the two name filters: what was compiled from its options.
struct NameFilter {
  // Counts of comma-separated parts in each list; 0 means that list adds no test, and
  // FileFilterApplies combines only the lists with a nonzero count.
  int items = 0;
  int words = 0;
  std::optional<QRegularExpression> types;   // none when the list is empty or did not compile
  std::optional<QRegularExpression> search;
  // Its switches.
  bool on = false, keep = false, drop = false, inPath = false, inName = false;
};

NameFilter nameFilters[2];

qint64 sizeMinimum = 0, sizeMaximum = 0;
date64 dateLower = 0, dateUpper = 0;
quint32 attribSetMask = 0, attribClearMask = 0;

// Switches of the other filters.
bool sizeOn = false, pathLengthOn = false, dateOn = false, attribOn = false;
bool dateKeep = false, dateDrop = false, attribKeep = false, attribDrop = false;
int pathLengthKind = 0, pathLengthCompare = 0, pathLengthLimit = 0, dateKind = 0;

// Attribute boxes in order and the bit each stands for.
constexpr quint32 AttribBoxBits[AttributeBoxCount] = {
    AttribArchive,    AttribReadOnly, AttribHidden,       AttribSystem,  AttribCompressed, AttribEncrypted,
    AttribTemporary,  AttribSparse,   AttribReparsePoint, AttribOffline, AttribNotIndexed};

// An empty or invalid pattern gives no expression, and Matches then answers false for every text.
std::optional<QRegularExpression> Compile(const QString& pattern) {
  if (pattern.isEmpty()) return std::nullopt;
  QRegularExpression re(pattern);
  if (!re.isValid()) return std::nullopt;
  re.optimize();
  return re;
}

// Names are matched as the listing shows them: one line, undecodable bytes as U+FFFD, so that
// the expression engine never sees a lone surrogate (it matches nothing in such a text).
bool Matches(const std::optional<QRegularExpression>& re, const QString& text) {
  // Both pattern builders lowercase their input and the text is lowercased here, so matching
  // ignores the case of letters.
  return re && re->match(CellText(text).toLower()).hasMatch();
}

// The leading integer of a text as a number field gives it: decimal digits, hexadecimal ones
// after "$", binary ones after "%" (as a settings file may hold them); 0 when there is none.
qint64 LeadingInteger(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  int base = 10;
  // "$" switches to base 16 and "%" to base 2, and only after the sign, so "-$ff" gives -255.
  if (i < t.size() && (t[i] == u'$' || t[i] == u'%')) base = t[i++] == u'$' ? 16 : 2;
  qint64 v = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int value = -1;
    if (c >= u'0' && c <= u'9') value = c - u'0';
    else if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
    // A digit outside the base ends the number: "%102" reads 1 and 0 as binary 10, stops at 2, and
    // gives 2.
    if (value < 0 || value >= base) break;
    // Stops before v * base + value would pass the qint64 maximum, keeping the digits read so far.
    if (v > (std::numeric_limits<qint64>::max() - value) / base) break;
    v = v * base + value;
  }
  return negative ? -v : v;
}

// A size bound: number times unit, held at the largest size where the product would not fit.
qint64 SizeBound(const QString& number, int unitIndex) {
  const qint64 n = LeadingInteger(number);
  qint64 bound = 0;
  // The unit index is a power of 1024: "5" with index 2 gives 5 × 1048576 = 5242880. On overflow
  // the bound takes the extreme that matches the number's sign.
  if (__builtin_mul_overflow(n, PowerQuad(1024, unitIndex), &bound))
    return n < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
  return bound;
}

// Does filter f apply to a file (its type list and its word list, as far as given)?
bool FileFilterApplies(const NameFilter& f, const QString& folderPath, const QString& name) {
  const bool typeHit = f.items > 0 && Matches(f.types, name);
  bool wordHit = false;
  if (f.words > 0 && f.search) {
    QString text;
    // The word text is the folder path, the name, both joined, or empty when neither switch is on.
    if (f.inPath) text = folderPath;
    if (f.inName) text += name;
    wordHit = Matches(f.search, text);
  }
  // With both lists given, both must hit; with neither, the filter applies to no file.
  if (f.items > 0 && f.words == 0) return typeHit;
  if (f.items == 0 && f.words > 0) return wordHit;
  if (f.items > 0 && f.words > 0) return typeHit && wordHit;
  return false;
}

// The word test of filter f on a folder text (subfolders and folder rows).
bool FolderWordHit(const NameFilter& f, const QString& text) { return f.words > 0 && Matches(f.search, text); }

}  // namespace

qint64 PowerQuad(qint64 base, int exponent) {
  // A negative exponent gives 0, which makes the size bound 0.
  if (exponent < 0) return 0;
  qint64 r = 1;
  for (int i = 0; i < exponent; ++i) r *= base;
  return r;
}

QString FileTypesPattern(const QString& text, int* items) {
  const QString t = text.trimmed().toLower();
  *items = 0;
  if (t.isEmpty()) return QString();
  const QStringList parts = t.split(u',');
  *items = int(parts.size());
  QString pattern;
  for (QString item : parts) {
    item = item.trimmed();
    item.replace(u'?', u'.');
    item.replace(QStringLiteral("*"), QStringLiteral(".*"));
    // "JPG, t?t" becomes \.jpg$|\.t.t$: each item must end the name after a dot.
    pattern += QStringLiteral("\\.") + item + QStringLiteral("$|");
  }
  while (pattern.endsWith(u'|')) pattern.chop(1);
  return pattern;
}

QString SearchWordsPattern(const QString& text, bool allWords, int* words) {
  const QString t = text.toLower();
  *words = 0;
  if (t.isEmpty()) return QString();
  const QStringList parts = t.split(u',');
  *words = int(parts.size());
  // Regular-expression characters in a word are escaped so they match literally; only ? and * keep
  // a wildcard meaning.
  static const QString special = QStringLiteral(".^$*+?()[{\\|");
  QString pattern;
  for (const QString& word : parts) {
    QString translated;
    for (QChar c : word) {
      if (c == u'?') translated += u'.';
      else if (c == u'*') translated += QStringLiteral(".*");
      else if (special.contains(c)) translated += u'\\' + QString(c);
      else translated += c;
    }
    // With allWords each word becomes a lookahead, so "a,b" gives (?=.*a)(?=.*b) and needs both in
    // any order; otherwise "a|b" is satisfied by either word.
    pattern += allWords ? QStringLiteral("(?=.*") + translated + u')' : translated + u'|';
  }
  while (pattern.endsWith(u'|')) pattern.chop(1);
  return pattern;
}

void CompileListingFilters() {
  const ListingOptions& options = ListingRunOptions();
  for (int i = 0; i < 2; ++i) {
    const NameFilterOptions& o = options.nameFilters[i];
    NameFilter& f = nameFilters[i];
    f.types = Compile(FileTypesPattern(o.types, &f.items));
    f.search = Compile(SearchWordsPattern(o.words, o.allWords, &f.words));
    f.on = o.on;
    // Keep and drop count only while the filter is on.
    f.keep = f.on && o.keep;
    f.drop = f.on && o.drop;
    f.inPath = o.inPath;
    f.inName = o.inName;
  }
  const SizeFilterOptions& size = options.sizeFilter;
  sizeMinimum = SizeBound(size.minimum, size.minimumUnit);
  sizeMaximum = SizeBound(size.maximum, size.maximumUnit);
  sizeOn = size.on;
  const DateFilterOptions& date = options.dateFilter;
  dateLower = date.from;
  dateUpper = date.to;
  dateOn = date.on;
  dateKeep = date.keep;
  dateDrop = date.drop;
  // A kind outside 0..2 becomes -1, which turns the date test off in FileEntryDropped.
  dateKind = date.kind >= 0 && date.kind <= 2 ? date.kind : -1;
  const AttributeFilterOptions& attributes = options.attributeFilter;
  attribSetMask = attribClearMask = 0;
  for (int i = 0; i < AttributeBoxCount; ++i) {
    // State 1 requires the box's bit to be set and state 2 requires it to be clear; any other
    // state ignores the box.
    const int state = attributes.states[size_t(i)];
    if (state == 1) attribSetMask |= AttribBoxBits[i];
    else if (state == 2) attribClearMask |= AttribBoxBits[i];
  }
  attribOn = attributes.on;
  attribKeep = attributes.keep;
  attribDrop = attributes.drop;
  const PathLengthFilterOptions& pathLength = options.pathLengthFilter;
  pathLengthOn = pathLength.on;
  pathLengthKind = pathLength.kind;
  pathLengthCompare = pathLength.compare;
  pathLengthLimit = pathLength.limit;
  SetPropertyFilter(options.propertyFilter);
}

void FreeListingFilters() {
  for (NameFilter& f : nameFilters) {
    f.types.reset();
    f.search.reset();
  }
}

namespace {
// The path-length test: true when the length fails the comparison.
bool PathLengthFails(qsizetype length) {
  // A length of 0 or less never fails. Compare 0 needs the length above the limit, 1 needs it
  // equal, and 2 needs it below; with compare 0 and limit 10, a length of 10 fails.
  if (!pathLengthOn || length <= 0) return false;
  switch (pathLengthCompare) {
    case 0: return !(length > pathLengthLimit);
    case 1: return length != pathLengthLimit;
    case 2: return !(length < pathLengthLimit);
    default: return false;
  }
}
}  // namespace

bool FileEntryDropped(const QString& folderPath, const FileEntry& entry) {
  const QString& name = entry.name;
  for (const NameFilter& f : nameFilters)
    if (f.drop && FileFilterApplies(f, folderPath, name)) return true;
  // When any keep filter is on, the file must hit at least one keep filter.
  const bool anyKeep = nameFilters[0].keep || nameFilters[1].keep;
  if (anyKeep) {
    bool included = false;
    for (const NameFilter& f : nameFilters)
      if (f.keep && FileFilterApplies(f, folderPath, name)) included = true;
    if (!included) return true;
  }
  // Both size bounds are inclusive.
  if (sizeOn && (entry.size < sizeMinimum || entry.size > sizeMaximum)) return true;
  // Kind 1 measures the name alone; any other kind measures the folder path plus the name.
  if (PathLengthFails(pathLengthKind == 1 ? name.size() : folderPath.size() + name.size())) return true;
  if (dateOn && dateKind >= 0) {
    const date64 d = dateKind == 0 ? entry.created : dateKind == 1 ? entry.modified : entry.accessed;
    // Both date bounds are inclusive, compared against the time the date kind picks.
    const bool inside = d >= dateLower && d <= dateUpper;
    if (dateKeep && !inside) return true;
    if (dateDrop && inside) return true;
  }
  if (attribOn) {
    const quint32 a = entry.attributes;
    if (attribKeep) {
      // Keep mode passes only entries that have every bit of the set mask and none of the clear
      // mask.
      if (attribSetMask && (a & attribSetMask) != attribSetMask) return true;
      if (attribClearMask && (a & attribClearMask) != 0) return true;
    } else if (attribDrop) {
      // Drop mode removes entries that have every set-mask bit, or that lack any bit of the clear
      // mask.
      if (attribSetMask && (a & attribSetMask) == attribSetMask) return true;
      if (attribClearMask && (a & attribClearMask) != attribClearMask) return true;
    }
  }
  return false;
}

bool EntryFiltersOn() {
  for (const NameFilter& f : nameFilters)
    if (f.keep || f.drop) return true;
  // A name filter counts here only when it keeps or drops.
  return sizeOn || pathLengthOn || dateOn || attribOn;
}

bool SubfolderEntryDropped(const QString& folderPath, const QString& name) {
  // Type lists do not apply to subfolders. The word test sees the folder path plus the name only
  // when the filter searches paths, and an empty text otherwise.
  auto searchText = [&](const NameFilter& f) { return f.inPath ? folderPath + name : QString(); };
  for (const NameFilter& f : nameFilters)
    if (f.drop && FolderWordHit(f, searchText(f))) return true;
  if (nameFilters[0].keep || nameFilters[1].keep) {
    bool included = false;
    for (const NameFilter& f : nameFilters)
      if (f.keep && FolderWordHit(f, searchText(f))) included = true;
    if (!included) return true;
  }
  // The added 1 counts the "/" that ends a subfolder's row path.
  return PathLengthFails(pathLengthKind == 1 ? name.size() : folderPath.size() + name.size() + 1);
}

bool FolderRowExcluded(const QString& folderPath) {
  // Folder rows answer only to word filters that search in paths; a keep filter passes the row as
  // soon as one of them hits.
  for (const NameFilter& f : nameFilters)
    if (f.drop && f.inPath && FolderWordHit(f, folderPath)) return true;
  if (nameFilters[0].keep || nameFilters[1].keep) {
    for (const NameFilter& f : nameFilters)
      if (f.keep && f.inPath && FolderWordHit(f, folderPath)) return false;
    return true;
  }
  return false;
}
