#include "engine/listing_start.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/step_mark.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/listing_context.h"
#include "engine/listing_run.h"
#include "engine/state.h"

namespace {

// The folder-sizes-only mode's own columns, in their order.
struct TotalColumn {
  const char* identifier;
  Text::TextKey headerKey;
  const char* formatMask;
  const char* width;
  const char* fieldName;
  bool always;
};
constexpr TotalColumn TotalColumns[] = {
    {"TOT Directory", Text::GAD00001, "@", "20", "dirname", true},
    {"TOT TotalSize", Text::GAD00068a, "#", "19", "totalsize", false},
    {"TOT TotalSubDirs", Text::GAD00068b, "#", "14", "totalsubdirs", false},
    {"TOT TotalFiles", Text::GAD00068c, "#", "14", "totalfiles", false},
    {"TOT Size", Text::GAD00068d, "#", "19", "thissize", false},
    {"TOT SubDirs", Text::GAD00067, "#", "14", "thissubdirs", false},
    {"TOT Files", Text::GAD00068, "#", "14", "thisfiles", false},
};

// Adds a chosen column of the column list at `position`; false when it is already there.
bool AddDefinedColumn(const ColumnDefinition& d, int position, QHash<QString, ActiveColumn>& columns, QString& titles) {
  if (columns.contains(d.columnId)) return false;
  ActiveColumn c;
  c.header = d.header;
  c.formatMask = d.formatMask;
  c.width = d.width;
  c.fieldName = d.fieldName;
  c.folderFlag = d.folderFlag;
  c.lengthFlag = d.lengthFlag;
  c.definition = &d;
  c.position = position;
  columns.insert(d.columnId, c);
  titles += d.columnId + u'\t';
  return true;
}

void BuildActiveColumns(const ListingOptions& options, QHash<QString, ActiveColumn>& columns, QString& titles) {
  int counter = 0;
  if (!options.sizesOnly) {
    for (const ColumnDefinition* d : options.chosenColumns)
      if (d && AddDefinedColumn(*d, counter + 1, columns, titles)) ++counter;
  } else {
    const bool infoToo = !options.sizesNoInfo;
    const bool unitChosen = options.folderSizeFormat > 0;
    for (const TotalColumn& t : TotalColumns) {
      if (!t.always && !infoToo) continue;
      ActiveColumn c;
      const QString id = QLatin1String(t.identifier);
      c.header = T(t.headerKey);
      if (unitChosen && (id == u"TOT TotalSize" || id == u"TOT Size")) c.header += u' ' + options.folderSizeUnit;
      c.formatMask = QLatin1String(t.formatMask);
      c.width = QLatin1String(t.width);
      c.fieldName = QLatin1String(t.fieldName);
      c.folderFlag = QStringLiteral("j");
      c.lengthFlag = QStringLiteral("f");
      c.position = ++counter;
      columns.insert(id, c);
      titles += id + u'\t';
    }
    if (infoToo) {
      for (const ColumnDefinition* d : options.chosenColumns)
        if (d && d->folderFlag == u"j" && AddDefinedColumn(*d, counter + 1, columns, titles)) ++counter;
    }
  }
  if (titles.endsWith(u'\t')) titles.chop(1);
}

void ApplyColumnTitles(const QHash<QString, ColumnTitleOverride>& titles, QHash<QString, ActiveColumn>& columns) {
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const auto o = titles.constFind(it.key());
    if (o == titles.cend()) continue;
    // A title is one cell of the header row: TAB, CR and LF become blanks, as in every cell.
    if (!o->title.isEmpty()) it->header = CellText(o->title);
    if (!o->width.isEmpty()) it->width = o->width;
    if (!o->exportWidth.isEmpty()) {
      it->exportWidth = o->exportWidth;
      it->wrapMark = QStringLiteral("x");
    }
  }
}

// The identifiers in `titles` become the columns' headers, each in its own field: a header is
// never searched for in the others, so a title that holds another column's identifier stays as
// typed and that column keeps its own header.
void TitlesFromIdentifiers(const QHash<QString, ActiveColumn>& columns, QString& titles) {
  QStringList fields = titles.split(u'\t');
  for (QString& field : fields)
    if (const auto c = columns.constFind(field); c != columns.cend()) field = c->header;
  titles = fields.join(u'\t');
}

// A listing that cannot start: the host says why (a batch run in its one line); the listing on
// show stays as it is.
std::shared_ptr<const Listing> RefuseListing(std::shared_ptr<Listing> listing, Text::TextKey textKey,
                                             const QString& detail = QString()) {
  LastListingEnd = ListingNotMade;
  ListingFailure = T(textKey);
  if (!detail.isEmpty()) ListingFailure += QStringLiteral("\r\n") + detail;
  listing->end = ListingNotMade;
  listing->failure = ListingFailure;
  ListingRunHost().Tell(T(Text::TXT00013), ListingFailure, ListingHost::Notice::Warning);
  return listing;
}

}  // namespace

std::shared_ptr<const Listing> StartListing(const ListingOptions& options, ListingHost& host) {
  ListingRunScope run(options, host);
  MarkStep();
  auto listing = std::make_shared<Listing>();
  listing->options = options;
  const QString& folder = options.startFolder;
  listing->folder = folder;
  // A line break is a character of a name like any other: such a folder is listed too.
  if (!IsFullPath(folder)) return RefuseListing(listing, Text::TXT00045);
  if (!IsExistingFolder(folder)) {
    // A full path that names nothing (any more), as a favourite or a remembered folder does once
    // its folder was deleted or moved, is said to be gone; a file is no folder to list.
    struct stat st {};
    const bool gone = ::lstat(NativePath(NoSlash(folder)).c_str(), &st) != 0 && errno == ENOENT;
    if (gone) return RefuseListing(listing, Text::TXT00540, DisplayPath(folder));
    return RefuseListing(listing, Text::TXT00045);
  }
  listing->folder = WithSlash(folder);
  listing->options.startFolder = listing->folder;
  // The columns are made apart first: a choice that gives none leaves the run's state (and the
  // listing on show) as it was.
  QHash<QString, ActiveColumn> columns;
  QString titles;
  BuildActiveColumns(options, columns, titles);
  ApplyColumnTitles(options.columnTitles, columns);
  TitlesFromIdentifiers(columns, titles);
  if (columns.isEmpty()) return RefuseListing(listing, Text::TXT00047);

  RunFolder = listing->folder;
  NumberFormatOn = options.numberFormatOn;
  NumberFormatIndex = options.numberFormat;
  NoStringEllipsis = options.noStringEllipsis;
  ActiveColumnMap = std::move(columns);
  HeaderTitles = std::move(titles);
  const bool recursive = options.recursive;
  FiltersActive = options.AnyFilterOn() ? 1 : 0;
  host.ShowMarkers(recursive, FiltersActive != 0);
  DateFormatIndex = options.DateFormatIndex();
  TimeFormatIndex = options.TimeFormatIndex();

  BuildListing(recursive ? 1 : 0, listing);
  if (ListingCancelled == 1 || (recursive && ListingCancelled == 2)) {
    ListingCancelled = 0;
    // What was listed before the stop, marked as short of the whole.
    host.ShowCount(QStringLiteral("~ ") + QString::number(ListedCount));
    host.ShowStopped();
  }
  host.Redraw();
  return listing;
}
