/*
 * Handlers that the option pages call when the user changes a gadget. Each one reads and writes
 * gadget state through the gadget functions and keeps one rule of its page, and none of them holds
 * state of its own. The rules are: the two search-target ticks are never both clear, extension
 * lists lose their "*." and dots, and the word-logic caption follows its toggle. Beyond that, the
 * path-length spin is held to PathLengthMaximum, a date bound's time can be set to 0:00, the
 * filters can be switched off, the markers turn the panel to their page, and the layout options
 * can be reset.
 */
#include "ui/option_dependencies.h"

#include <QLineEdit>

#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/state.h"

void SearchTermsClicked(int gadget) {
  // If the other box is still ticked, the click stands. Only when both are now clear is the
  // unclicked one ticked again: clicking the path box off while the file box is off ticks the file
  // box.
  if (GetGadgetState(SearchTermsPathCheck) || GetGadgetState(SearchTermsFileCheck)) return;
  SetGadgetState(gadget == SearchTermsPathCheck ? SearchTermsFileCheck : SearchTermsPathCheck, 1);
}

void FileTypesChanged(int gadget) {
  QString text = GetGadgetText(gadget);
  // Text without a dot is left as typed, cursor included.
  if (!text.contains(QLatin1Char('.'))) return;
  // The "*." prefixes go first, then any dot that is left: "*.jpg,.png" becomes "jpg,png".
  text.remove(QStringLiteral("*."));
  text.remove(QLatin1Char('.'));
  SetGadgetText(gadget, text);
  // The cursor is placed after the last character of the shortened text.
  if (auto* edit = qobject_cast<QLineEdit*>(GadgetWidget(gadget))) edit->setCursorPosition(int(text.size()));
}

QString WordLogicCaption(int state) { return state ? QStringLiteral("AND") : QStringLiteral("OR"); }

void WordLogicClicked(int gadget) { SetGadgetText(gadget, WordLogicCaption(GetGadgetState(gadget))); }

void PathLengthChanged() {
  bool ok = false;
  // Text that is not a whole number (ok false) is left alone. A number above the maximum is
  // replaced in both the state and the text, so the two agree.
  const qlonglong typed = GetGadgetText(PathLengthSpin).trimmed().toLongLong(&ok);
  if (ok && typed > PathLengthMaximum) {
    SetGadgetState(PathLengthSpin, PathLengthMaximum);
    SetGadgetText(PathLengthSpin, QString::number(PathLengthMaximum));
  }
}

void ZeroTimeClicked(int gadget) {
  // Picker slots 1 and 3 hold the time pickers of the lower and upper bound (MakeDatePickers fills
  // 0/1 and 2/3). Any gadget other than DateFromZeroButton is taken as the upper bound.
  const int picker = FilterDatePickers[gadget == DateFromZeroButton ? 1 : 3];
  SetTimePicker(picker, 0, 0, 0);
}

void AllFiltersOff() {
  for (int gadget : {NameFilter1Check, NameFilter2Check, SizeFilterCheck, PathLengthFilterCheck, DateFilterCheck,
                     AttribFilterCheck, AvFilterCheck})
    SetGadgetState(gadget, 0);
}

void MarkerClicked(int gadget) {
  // OptionPanel's state is the open page. The recursion marker turns the panel only when the open
  // page's number is above PageFolders.
  const int page = GetGadgetState(OptionPanel);
  if (gadget == FilterMarker && page != PageFilters) SetGadgetState(OptionPanel, PageFilters);
  if (gadget == RecursionMarker && page > PageFolders) SetGadgetState(OptionPanel, PageFolders);
}

void LayoutDefaults() {
  static const struct {
    int gadget, state;
  } defaults[] = {
      {FoldersCheck, 0},       {FilesCheck, 1},           {DirTitleCheck, 0},
      {DirTitleRelativeCheck, 0}, {ExtensionsCheck, 0},   {ColumnHeaderRowCheck, 1},
      {DirSizeCalcCheck, 0},   {ListNormalOption, 1},     {DirSizeOnlyOption, 0},
      {DirSizeOnlyNoPathCheck, 0}, {DirSizeOnlyNoInfoCheck, 0}, {NoSlashCheck, 0},
      {NoEmptyCheck, 0},       {MaxDirFilesCheck, 0},     {DateFormatCheck, 0},
      {NumberFormatCheck, 0},  {TimeFormatCheck, 0},      {DurationFormatCheck, 0},
      {SortFoldersCheck, 0},   {FolderSortDescendingCheck, 0}, {SortFilesCheck, 0},
      {FileSortDescendingCheck, 0},
  };
  // Only check boxes and the two listing options are reset. ListNormalOption 1 with
  // DirSizeOnlyOption 0 picks the normal listing, and the combos and spins keep their values.
  for (const auto& d : defaults) SetGadgetState(d.gadget, d.state);
}
