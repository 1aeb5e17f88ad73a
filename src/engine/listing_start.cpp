#include "engine/listing_start.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/step_mark.h"
#include "engine/list_table.h"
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
bool AddDefinedColumn(const ColumnDefinition& d, int position) {
  if (ActiveColumnMap.contains(d.columnId)) return false;
  ActiveColumn c;
  c.header = d.header;
  c.formatMask = d.formatMask;
  c.width = d.width;
  c.fieldName = d.fieldName;
  c.folderFlag = d.folderFlag;
  c.lengthFlag = d.lengthFlag;
  c.definition = &d;
  c.position = position;
  ActiveColumnMap.insert(d.columnId, c);
  HeaderTitles += d.columnId + u'\t';
  return true;
}

void BuildActiveColumns(const ListingOptions& options) {
  int counter = 0;
  if (!options.sizesOnly) {
    for (const ColumnDefinition* d : options.chosenColumns)
      if (d && AddDefinedColumn(*d, counter + 1)) ++counter;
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
      ActiveColumnMap.insert(id, c);
      HeaderTitles += id + u'\t';
    }
    if (infoToo) {
      for (const ColumnDefinition* d : options.chosenColumns)
        if (d && d->folderFlag == u"j" && AddDefinedColumn(*d, counter + 1)) ++counter;
    }
  }
  if (HeaderTitles.endsWith(u'\t')) HeaderTitles.chop(1);
}

void ApplyColumnTitles(const QHash<QString, ColumnTitleOverride>& titles) {
  for (auto it = ActiveColumnMap.begin(); it != ActiveColumnMap.end(); ++it) {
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

// The identifiers in HeaderTitles become the columns' headers, each in its own field: a header is
// never searched for in the others, so a title that holds another column's identifier stays as
// typed and that column keeps its own header.
void TitlesFromIdentifiers() {
  QStringList titles = HeaderTitles.split(u'\t');
  for (QString& field : titles)
    if (const auto c = ActiveColumnMap.constFind(field); c != ActiveColumnMap.cend()) field = c->header;
  HeaderTitles = titles.join(u'\t');
}

// A listing that cannot start: the message in the window; a batch run says it in its one line.
void RefuseListing(Text::TextKey textKey, const QString& detail = QString()) {
  LastListingEnd = ListingNotMade;
  ListingFailure = T(textKey);
  if (!detail.isEmpty()) ListingFailure += QStringLiteral("\r\n") + detail;
  if (!BatchMode) ListingRunHost().Tell(T(Text::TXT00013), ListingFailure, ListingHost::Notice::Warning);
}

}  // namespace

int StartListing(const ListingOptions& options, ListingHost& host) {
  ListingRunScope run(options, host);
  MarkStep();
  StartFolder = options.startFolder;
  if (!IsLocalPath(StartFolder)) {
    RefuseListing(Text::TXT00045);
    return 0;
  }
  if (!IsExistingFolder(StartFolder)) {
    // A full path that names nothing (any more), as a favourite or a remembered folder does once
    // its folder was deleted or moved, is said to be gone; a file is no folder to list.
    struct stat st {};
    const bool gone = ::lstat(NativePath(NoSlash(StartFolder)).c_str(), &st) != 0 && errno == ENOENT;
    if (gone) RefuseListing(Text::TXT00540, DisplayPath(StartFolder));
    else RefuseListing(Text::TXT00045);
    return 0;
  }
  StartFolder = WithSlash(StartFolder);
  NumberFormatOn = options.numberFormatOn;
  NumberFormatIndex = options.numberFormat;
  NoStringEllipsis = options.noStringEllipsis;
  HeaderTitles.clear();
  ActiveColumnMap.clear();
  BuildActiveColumns(options);
  ApplyColumnTitles(options.columnTitles);
  TitlesFromIdentifiers();
  if (ActiveColumnMap.isEmpty()) {
    RefuseListing(Text::TXT00047);
    return 0;
  }

  const bool recursive = options.recursive;
  FiltersActive = options.AnyFilterOn() ? 1 : 0;
  host.ShowMarkers(recursive, FiltersActive != 0);
  DateFormatIndex = options.DateFormatIndex();
  TimeFormatIndex = options.TimeFormatIndex();

  BuildListing(recursive ? 1 : 0);
  if (ListingCancelled == 1 || (recursive && ListingCancelled == 2)) {
    ListingCancelled = 0;
    host.ShowStopped(recursive);
  }
  host.Redraw();
  return 0;
}
