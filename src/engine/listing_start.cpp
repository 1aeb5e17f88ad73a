#include "engine/listing_start.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/list_table.h"

#include "common/paths.h"
#include "engine/listing_fill.h"
#include "engine/listing_run.h"
#include "engine/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "shell/error_report.h"
#include "shell/state.h"
#include "shell/text_table.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/settings.h"
#include "ui/state.h"

namespace {

// The folder-sizes-only mode's own columns, in their order.
struct TotalColumn {
  const char* identifier;
  const char* headerKey;
  const char* formatMask;
  const char* width;
  const char* fieldName;
  bool always;
};
constexpr TotalColumn TotalColumns[] = {
    {"TOT Directory", "GAD00001", "@", "20", "dirname", true},
    {"TOT TotalSize", "GAD00068a", "#", "19", "totalsize", false},
    {"TOT TotalSubDirs", "GAD00068b", "#", "14", "totalsubdirs", false},
    {"TOT TotalFiles", "GAD00068c", "#", "14", "totalfiles", false},
    {"TOT Size", "GAD00068d", "#", "19", "thissize", false},
    {"TOT SubDirs", "GAD00067", "#", "14", "thissubdirs", false},
    {"TOT Files", "GAD00068", "#", "14", "thisfiles", false},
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

void BuildActiveColumns() {
  const int chosen = CountGadgetItems(ChosenColumnsList);
  int counter = 0;
  if (GetGadgetState(DirSizeOnlyOption) != 1) {
    for (int i = 0; i < chosen; ++i)
      if (const ColumnDefinition* d = ColumnDefinitionOf(GetGadgetItemData(ChosenColumnsList, i)))
        if (AddDefinedColumn(*d, counter + 1)) ++counter;
  } else {
    const bool infoToo = GetGadgetState(DirSizeOnlyNoInfoCheck) != 1;
    const bool unitChosen = GetGadgetState(DirSizeFormatCombo) > 0;
    for (const TotalColumn& t : TotalColumns) {
      if (!t.always && !infoToo) continue;
      ActiveColumn c;
      const QString id = QLatin1String(t.identifier);
      c.header = Txt(QLatin1String(t.headerKey));
      if (unitChosen && (id == u"TOT TotalSize" || id == u"TOT Size")) c.header += u' ' + GetGadgetText(DirSizeFormatCombo);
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
      for (int i = 0; i < chosen; ++i) {
        const ColumnDefinition* d = ColumnDefinitionOf(GetGadgetItemData(ChosenColumnsList, i));
        if (d && d->folderFlag == u"j" && AddDefinedColumn(*d, counter + 1)) ++counter;
      }
    }
  }
  if (HeaderTitles.endsWith(u'\t')) HeaderTitles.chop(1);
}

void ApplyColumnTitles() {
  for (auto it = ActiveColumnMap.begin(); it != ActiveColumnMap.end(); ++it) {
    const auto o = ColumnTitlesMap.constFind(it.key());
    if (o == ColumnTitlesMap.cend()) continue;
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
void RefuseListing(const char* textKey, const QString& detail = QString()) {
  LastListingEnd = ListingNotMade;
  ListingFailure = Txt(QString::fromLatin1(textKey));
  if (!detail.isEmpty()) ListingFailure += QStringLiteral("\r\n") + detail;
  if (!BatchMode) MessageRequester(Txt(QStringLiteral("TXT00013")), ListingFailure, ReqOk | ReqIconWarning);
}

}  // namespace

int StartListing() {
  MarkStep();
  if (!IsLocalPath(StartFolder)) {
    RefuseListing("TXT00045");
    return 0;
  }
  if (!IsExistingFolder(StartFolder)) {
    // A full path that names nothing (any more), as a favourite or a remembered folder does once
    // its folder was deleted or moved, is said to be gone; a file is no folder to list.
    struct stat st {};
    const bool gone = ::lstat(NativePath(NoSlash(StartFolder)).c_str(), &st) != 0 && errno == ENOENT;
    if (gone) RefuseListing("TXT00540", DisplayPath(StartFolder));
    else RefuseListing("TXT00045");
    return 0;
  }
  StartFolder = WithSlash(StartFolder);
  // Also for a listing started outside a command of the main loop (start-up, hand-over).
  ApplyFormattingOptions();
  HeaderTitles.clear();
  ActiveColumnMap.clear();
  BuildActiveColumns();
  ApplyColumnTitles();
  TitlesFromIdentifiers();
  if (ActiveColumnMap.isEmpty()) {
    RefuseListing("TXT00047");
    return 0;
  }

  const bool recursive = GetGadgetState(RecursiveCheck) == 1;
  HideGadget(RecursionMarker, !recursive);
  static constexpr int filterSwitches[] = {NameFilter1Check, NameFilter2Check,  SizeFilterCheck, PathLengthFilterCheck,
                                           DateFilterCheck,  AttribFilterCheck, AvFilterCheck};
  FiltersActive = 0;
  for (int g : filterSwitches)
    if (GetGadgetState(g) == 1) FiltersActive = 1;
  HideGadget(FilterMarker, FiltersActive == 0);
  DateFormatIndex = GetGadgetState(DateFormatCheck) == 1 ? GetGadgetState(DateFormatCombo) : 0;
  TimeFormatIndex = GetGadgetState(TimeFormatCheck) == 1 ? GetGadgetState(TimeFormatCombo) : 0;

  if (recursive) {
    BuildListing(1);
    if (ListingCancelled == 1 || ListingCancelled == 2) {
      ListingCancelled = 0;
      SetGadgetItemData(ListingGadget, AddGadgetItem(ListingGadget, -1, Txt(QStringLiteral("TXT00083"))), 0);
      SetGadgetText(ListedCountText, QStringLiteral("~ ") + GetGadgetText(ListedCountText));
    }
  } else {
    BuildListing(0);
    if (ListingCancelled == 1) {
      ListingCancelled = 0;
      SetGadgetItemData(ListingGadget, AddGadgetItem(ListingGadget, -1, Txt(QStringLiteral("TXT00083"))), 0);
      SetGadgetText(ListedCountText, QStringLiteral(". . ."));
    }
  }
  RedrawGadget(ListingGadget);
  return 0;
}

int ClearListing() {
  SetBusyMarquee(0);
  SetGadgetText(ListedCountText, QStringLiteral("0"));
  SetGadgetText(SearchCounterText, Txt(QStringLiteral("GAD00221")) + QStringLiteral(" 0 / 0"));
  // What stood beside the rows goes with them: the title strip, the scroll bar's range and the
  // room to scroll sideways, or they would go on describing a listing no longer there.
  ClearListingDisplay();
  SetGadgetAttribute(ListingGadget, AttrHorizontalExtent, 0);
  ListRowCount = 0;
  HideGadget(RecursionMarker, true);
  HideGadget(FilterMarker, true);
  MarkedRow = 0;
  MarkedCellX = 0;
  MarkedRowText.clear();
  MarkedCellText.clear();
  return 0;
}

int OptionsChangedHook() { return 0; }
