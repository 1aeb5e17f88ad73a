#include "ui/listing_window.h"

#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>

#include "base/column_table.h"
#include "base/state.h"
#include "base/text_table.h"
#include "engine/listing.h"
#include "engine/listing_start.h"
#include "engine/state.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/listing_fill.h"
#include "ui/state.h"

namespace {

bool On(int gadget) { return GetGadgetState(gadget) == 1; }

// A bound of the date filter from a date picker and a time picker.
date64 PickerDate(int datePicker, int timePicker) {
  const QString d = GetDatePickerText(datePicker), t = GetTimePickerText(timePicker).trimmed();
  auto number = [](const QString& s, int from, int count) { return s.mid(from, count).toInt(); };
  if (d.size() < 10) return 0;
  return Date64(number(d, 6, 4), number(d, 3, 2), number(d, 0, 2), number(t, 0, 2), number(t, 3, 2),
                number(t, 6, 2));
}

// What the column readers take of the option pages.
ColumnOptions ReadColumnOptions() {
  ColumnOptions o;
  o.namesWithoutExtension = On(ExtensionsCheck);
  o.noSlash = On(NoSlashCheck);
  o.durationFormat = On(DurationFormatCheck) ? GetGadgetState(DurationFormatCombo) : -1;
  o.mapLinkTemplate = GoogleMapsURL;
  o.keepControlCodes = KeepControlCodes != 0;
  return o;
}

void ReadFilters(ListingOptions& o) {
  struct NameFilterGadgets {
    int on, keep, drop, types, words, logic, inPath, inName;
  };
  static constexpr NameFilterGadgets nameGadgets[2] = {
      {NameFilter1Check, NameFilter1KeepOption, NameFilter1DropOption, FileTypes1Field, FileStrings1Field,
       FileStringsLogic1Toggle, SearchTermsPathCheck, SearchTermsFileCheck},
      {NameFilter2Check, NameFilter2KeepOption, NameFilter2DropOption, FileTypes2Field, FileStrings2Field,
       FileStringsLogic2Toggle, SearchTermsPath2Check, SearchTermsFile2Check},
  };
  for (int i = 0; i < 2; ++i) {
    const NameFilterGadgets& g = nameGadgets[i];
    NameFilterOptions& f = o.nameFilters[i];
    f.on = On(g.on);
    f.keep = On(g.keep);
    f.drop = On(g.drop);
    f.types = GetGadgetText(g.types);
    f.words = GetGadgetText(g.words);
    f.allWords = On(g.logic);
    f.inPath = On(g.inPath);
    f.inName = On(g.inName);
  }
  SizeFilterOptions& size = o.sizeFilter;
  size.on = On(SizeFilterCheck);
  size.minimum = GetGadgetText(SizeMinField);
  size.minimumUnit = GetGadgetState(SizeMinUnitCombo);
  size.maximum = GetGadgetText(SizeMaxField);
  size.maximumUnit = GetGadgetState(SizeMaxUnitCombo);
  PathLengthFilterOptions& pathLength = o.pathLengthFilter;
  pathLength.on = On(PathLengthFilterCheck);
  pathLength.kind = GetGadgetState(PathLengthTypeCombo);
  pathLength.compare = GetGadgetState(PathLengthCompareCombo);
  pathLength.limit = GetGadgetState(PathLengthSpin);
  DateFilterOptions& date = o.dateFilter;
  date.on = On(DateFilterCheck);
  date.keep = On(DateKeepOption);
  date.drop = On(DateDropOption);
  date.kind = On(DateCreatedOption) ? 0 : On(DateModifiedOption) ? 1 : On(DateAccessedOption) ? 2 : -1;
  date.from = PickerDate(FilterDatePickers[0], FilterDatePickers[1]);
  date.to = PickerDate(FilterDatePickers[2], FilterDatePickers[3]);
  AttributeFilterOptions& attributes = o.attributeFilter;
  attributes.on = On(AttribFilterCheck);
  attributes.keep = On(AttribKeepOption);
  attributes.drop = On(AttribDropOption);
  for (int i = 0; i < AttributeBoxCount; ++i) attributes.states[size_t(i)] = GetGadgetState(AttribComboFirst + 2 * i);
  PropertyFilterOptions& property = o.propertyFilter;
  property.on = On(AvFilterCheck);
  property.conditions[0] = {GetGadgetState(AvPropName1Combo), GetGadgetState(AvPropComp1Combo), GetGadgetState(AvPropValue1Spin)};
  property.conditions[1] = {GetGadgetState(AvPropName2Combo), GetGadgetState(AvPropComp2Combo), GetGadgetState(AvPropValue2Spin)};
}

}  // namespace

static_assert(AttributeBoxCount == AttribComboCount, "one attribute option for each attribute box");

ListingOptions ReadListingOptions() {
  ListingOptions o;
  o.startFolder = StartFolder;
  o.recursive = On(RecursiveCheck);
  o.depthLimit = GetGadgetState(DirLevelsCombo);
  o.followLinks = GetMenuItemState(MainMenu, MenuFollowReparsePoints) == 1;
  o.noWarnings = GetMenuItemState(MainMenu, MenuNoWarnings) == 1;

  o.folders = On(FoldersCheck);
  o.files = On(FilesCheck);
  o.noFolderTitles = On(DirTitleCheck);
  o.relativeFolderTitles = On(DirTitleRelativeCheck);
  o.noEmptyFolders = On(NoEmptyCheck);
  o.folderIndent = GetGadgetState(DirIndentSpin);
  o.headerRow = On(ColumnHeaderRowCheck);
  o.limitRows = On(MaxDirFilesCheck);
  o.maxRowsPerFolder = GetGadgetState(MaxDirFilesSpin);
  o.folderSums = On(DirSizeCalcCheck);
  o.sizesOnly = On(DirSizeOnlyOption);
  o.sizesNameOnly = On(DirSizeOnlyNoPathCheck);
  o.sizesNoInfo = On(DirSizeOnlyNoInfoCheck);
  o.folderSizeFormat = GetGadgetState(DirSizeFormatCombo);
  o.folderSizeUnit = GetGadgetText(DirSizeFormatCombo);
  o.dateFormatOn = On(DateFormatCheck);
  o.dateFormat = GetGadgetState(DateFormatCombo);
  o.timeFormatOn = On(TimeFormatCheck);
  o.timeFormat = GetGadgetState(TimeFormatCombo);
  o.numberFormatOn = On(NumberFormatCheck);
  o.numberFormat = GetGadgetState(NumberFormatCombo);
  o.noStringEllipsis = GetMenuItemState(MainMenu, MenuNoStringEllipsis) != 0;
  o.columns = ReadColumnOptions();

  o.folderSort = {On(SortFoldersCheck), GetGadgetState(FolderSortCombo), On(FolderSortDescendingCheck)};
  o.fileSort = {On(SortFilesCheck), GetGadgetState(FileSortCombo), On(FileSortDescendingCheck)};

  ReadFilters(o);

  const int chosen = CountGadgetItems(ChosenColumnsList);
  o.chosenColumns.reserve(size_t(std::max(chosen, 0)));
  for (int i = 0; i < chosen; ++i) o.chosenColumns.push_back(ColumnDefinitionOf(GetGadgetItemData(ChosenColumnsList, i)));
  o.columnTitles = ColumnTitlesMap;
  return o;
}

void WindowListingHost::Tell(const QString& title, const QString& text, Notice kind) {
  const int icon = kind == Notice::Info ? ReqIconInfo : kind == Notice::Warning ? ReqIconWarning : ReqIconError;
  MessageRequester(title, text, ReqOk | icon);
}

bool WindowListingHost::Ask(const QString& title, const QString& text) {
  return MessageRequester(title, text, ReqYesNo | ReqIconQuestion | ReqDefaultSecond) == AnswerYes;
}

namespace {
EscapePoll listingPoll;
std::shared_ptr<const Listing> listingOnShow, lastListingMade;
}  // namespace

const std::shared_ptr<const Listing>& ListingOnShow() { return listingOnShow; }
void SetListingOnShow(std::shared_ptr<const Listing> listing) { listingOnShow = std::move(listing); }
const std::shared_ptr<const Listing>& LastListingMade() { return lastListingMade; }

bool WindowListingHost::StopRequested() {
  listingPoll.intervalMs = ListingPollIntervalMs;
  const QElapsedTimer lastLook = listingPoll.sinceLast;
  const bool stop = EscapeStopRequested(listingPoll, ReqIconQuestion);
  // The cursor again only after a look at the events: this runs for every entry, and setting
  // a cursor reaches every window of the display.
  if (listingPoll.sinceLast != lastLook) ShowWaitCursor();
  return stop;
}

bool WindowListingHost::EscapePressed() { return PollEscapeOnly(); }

void WindowListingHost::RunStarting() {
  // The rows go now: what is on show is the new run's once it shows them.
  listingOnShow.reset();
  ShowWaitCursor();
  listingPoll.Restart();
  ClearListingDisplay();
  MarkedRow = 0;
  MarkedCellX = 0;
}

void WindowListingHost::ShowBusyCursor() { ShowWaitCursor(); }

void WindowListingHost::ShowBusy(bool on) {
  SetBusyMarquee(on ? 1 : 0);
  if (on) SetGadgetText(SearchCounterText, T(Text::GAD00221) + QStringLiteral(" 0 / 0"));
}

void WindowListingHost::ShowCount(const QString& text) { SetGadgetText(ListedCountText, text); }

void WindowListingHost::ShowMarkers(bool recursive, bool filtered) {
  HideGadget(RecursionMarker, !recursive);
  HideGadget(FilterMarker, !filtered);
}

void WindowListingHost::DepthRaised(int depth) {
  // The box offers depths up to 20; a deeper start folder shows the deepest it has, so the
  // box never ends up with no choice (which would list every level next time).
  SetGadgetState(DirLevelsCombo, std::min(depth, CountGadgetItems(DirLevelsCombo) - 1));
}

void WindowListingHost::Resumed() {
  if (QWidget* w = WindowWidget(MainWindow)) w->repaint();
  SetActiveGadget(ListingGadget);
}

void WindowListingHost::ShowRows(const std::shared_ptr<const Listing>& listing) {
  listingOnShow = listing;
  FillListing(*listing);
}

void WindowListingHost::RunEnded(const Listing& listing, bool stopped) {
  ShowListingEnd(listing, stopped, options_.headerRow, options_.sizesOnly && options_.sizesNoInfo);
}

void WindowListingHost::ShowStopped(bool approximate) {
  SetGadgetItemData(ListingGadget, AddGadgetItem(ListingGadget, -1, T(Text::TXT00083)), 0);
  SetGadgetText(ListedCountText, approximate ? QStringLiteral("~ ") + GetGadgetText(ListedCountText) : QStringLiteral(". . ."));
}

void WindowListingHost::Redraw() { RedrawGadget(ListingGadget); }

int StartListing() {
  // A date typed that does not exist is not read as some other date: the field keeps it, in
  // red, with the focus, and nothing is listed.
  if (!BatchMode && RefusedDateGadget() >= 0) return 0;
  const ListingOptions options = ReadListingOptions();
  if (BatchMode) {
    // Nobody sees the window of a batch run: the run shows nothing and asks nothing, and what
    // it could not do is said on stderr with the output.
    QuietListingHost quiet;
    lastListingMade = StartListing(options, quiet);
    return 0;
  }
  WindowListingHost host(options);
  lastListingMade = StartListing(options, host);
  return 0;
}

int ClearListing() {
  listingOnShow.reset();
  SetBusyMarquee(0);
  SetGadgetText(ListedCountText, QStringLiteral("0"));
  SetGadgetText(SearchCounterText, T(Text::GAD00221) + QStringLiteral(" 0 / 0"));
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
