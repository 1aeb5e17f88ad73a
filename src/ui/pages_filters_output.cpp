// The filters, output and file-operation pages of the option panel.
#include "base/column_table.h"
#include "platform/gui/gadgets.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/main_window.h"
#include "ui/settings_table.h"
#include "ui/state.h"
#include "base/text_table.h"

namespace {

// One set of name and word filters; set 2 has the same shape 142 units further down (144 for
// its first row) and gadget numbers 14 higher.
void MakeNameFilterSet(int set) {
  // Set 2's numbers are mostly 14 higher. The word-list caption is 12 higher (91 to 103) and the
  // name field 16 higher (89 to 105), so those two do not use d.
  const int d = set == 1 ? 0 : 14;
  const int dy = set == 1 ? 0 : 142;
  const int dyFirst = set == 1 ? 0 : 144;
  // Only this first row uses dyFirst: set 2's check box sits at y 151 and its options at y 172.
  MakeCheck(85 + d, 21, 7 + dyFirst, 190, 20, T(Text::GAD00029) + (set == 1 ? QStringLiteral(" 1") : QStringLiteral(" 2")), true);
  MakeOption(87 + d, 21, 30 + dy, 90, 15, T(Text::GAD00030));
  MakeOption(88 + d, 115, 30 + dy, 100, 15, T(Text::GAD00031));
  MakeText(91 + (set == 1 ? 0 : 12), 22, 48 + dy, 170, 13, T(Text::GAD00032));
  MakeLink(90 + d, 193, 48 + dy, 25, 15, QStringLiteral("[?*]"));
  Tip(90 + d, T(Text::GAD00210));
  MakeString(89 + (set == 1 ? 0 : 16), 21, 63 + dy, 190, 20, QString(), StringLowerCase);
  MakeText(92 + d, 22, 87 + dy, 190, 13, T(Text::GAD00087));
  MakeString(93 + d, 21, 102 + dy, 160, 20, QString(), StringLowerCase);
  // The toggle starts with "OR", the caption WordLogicCaption gives for state 0, and
  // WordLogicClicked changes it when pressed.
  MakeButton(94 + d, 183, 102 + dy, 29, 20, QStringLiteral("OR"), -1, ButtonToggle);
  Tip(94 + d, T(Text::GAD00174));
  MakeText(96 + d, 22, 126 + dy, 60, 15, T(Text::GAD00186));
  MakeCheck(97 + d, 84, 124 + dy, 60, 18, T(Text::GAD00187));
  MakeCheck(98 + d, 146, 124 + dy, 70, 18, T(Text::GAD00188));
}

void MakeDatePickers(int container, int date, int time) {
  // The from-bound container goes at y 118 and any other at y 158, both at x 461. The pickers
  // inside are placed relative to the container, with the time picker just right of the 95-wide
  // date picker.
  ContainerGadget(container, Scaled(461), Scaled(container == DateFromContainer ? 118 : 158), Scaled(176), Scaled(20),
                  BorderNone);
  // The picker numbers are free (AnyNumber) and are kept in FilterDatePickers slots `date` and
  // `time`, which is where ZeroTimeClicked looks them up.
  FilterDatePickers[date] = DateGadget(AnyNumber, 0, 0, Scaled(95), Scaled(20));
  FilterDatePickers[time] = DateGadget(AnyNumber, Scaled(96), 0, Scaled(80), Scaled(20), DateTimeTime);
  SetGadgetFont(FilterDatePickers[date], FontDatePicker);
  SetGadgetFont(FilterDatePickers[time], FontDatePicker);
  // Ends the container's list, so the next gadgets are made on the page again.
  CloseGadgetList();
}

}  // namespace

void CreateFiltersPage() {
  // Vertical lines at x 226, 446 and 686 split the page into four columns. The horizontal ones
  // separate the two name sets, size from path length, the date filter from the AV filter, and the
  // attribute combos from the foot text.
  MakeSeparator(127, 226, 5, 2, 280);
  MakeSeparator(128, 446, 5, 2, 280);
  MakeSeparator(126, 686, 5, 2, 280);
  MakeSeparator(125, 11, 147, 210, 2);
  MakeSeparator(129, 231, 86, 210, 2);
  MakeSeparator(242, 231, 147, 210, 2);
  MakeSeparator(259, 451, 190, 230, 2);
  MakeSeparator(236, 691, 232, 255, 2);

  MakeNameFilterSet(1);
  MakeNameFilterSet(2);

  MakeCheck(SizeFilterCheck, 241, 7, 190, 20, T(Text::GAD00140), true);
  MakeText(SizeMinText, 242, 33, 25, 13, T(Text::GAD00141));
  // Each size limit starts at "0" and has its own unit combo, so min and max can use different
  // units.
  MakeString(SizeMinField, 270, 30, 95, 20, QStringLiteral("0"), StringNumeric);
  MakeCombo(SizeMinUnitCombo, 368, 30, 63, 20, SizeUnitNames());
  MakeText(SizeMaxText, 242, 57, 25, 13, T(Text::GAD00142));
  MakeString(SizeMaxField, 270, 54, 95, 20, QStringLiteral("0"), StringNumeric);
  MakeCombo(SizeMaxUnitCombo, 368, 54, 63, 20, SizeUnitNames());
  MakeCheck(PathLengthFilterCheck, 241, 91, 190, 20, T(Text::GAD00095), true);
  MakeCombo(PathLengthTypeCombo, 241, 114, 106, 20, PathLengthKindNames(), -1);
  MakeCombo(PathLengthCompareCombo, 350, 114, 32, 20, ComparisonNames(), -1);
  // The spin's top is the same PathLengthMaximum that PathLengthChanged holds a typed value to.
  MakeSpin(PathLengthSpin, 385, 114, 48, 20, 0, PathLengthMaximum);

  MakeCheck(DateFilterCheck, 461, 7, 210, 20, T(Text::GAD00130), true);
  MakeOption(DateKeepOption, 461, 29, 90, 15, T(Text::GAD00030));
  MakeOption(DateDropOption, 555, 29, 120, 15, T(Text::GAD00031));
  MakeText(DateKindText, 462, 47, 210, 13, T(Text::GAD00131));
  MakeOption(DateCreatedOption, 461, 63, 90, 15, T(Text::GAD00132));
  MakeOption(DateModifiedOption, 555, 63, 120, 15, T(Text::GAD00133));
  MakeOption(DateAccessedOption, 461, 81, 200, 15, T(Text::GAD00133a));
  MakeText(DateFromText, 462, 102, 210, 13, T(Text::GAD00134));
  // Slots 0 and 1 hold the lower bound, and the 0:00 button beside it zeroes slot 1.
  MakeDatePickers(DateFromContainer, 0, 1);
  MakeButton(DateFromZeroButton, 638, 118, 34, 20, QStringLiteral("0:00"));
  MakeText(DateToText, 462, 142, 90, 13, T(Text::GAD00135));
  MakeText(DateToNoteText, 561, 142, 115, 13, T(Text::GAD00138));
  // Slots 2 and 3 hold the upper bound, and DateToZeroButton zeroes slot 3.
  MakeDatePickers(DateToContainer, 2, 3);
  MakeButton(DateToZeroButton, 638, 158, 34, 20, QStringLiteral("0:00"));

  // Two conditions, each a measure, a comparison and a value from 0 to 999999, with the second 43
  // units below the first.
  MakeCheck(AvFilterCheck, 461, 195, 210, 20, T(Text::GAD00164), true);
  MakeCombo(AvPropName1Combo, 461, 217, 110, 20, NumericMeasureNames, -1);
  MakeCombo(AvPropComp1Combo, 575, 217, 32, 20, ComparisonNames());
  MakeSpin(AvPropValue1Spin, 612, 217, 60, 20, 0, 999999);
  MakeText(AvSecondConditionText, 462, 242, 210, 13, T(Text::GAD00165));
  MakeCombo(AvPropName2Combo, 461, 260, 110, 20, NumericMeasureNames, -1);
  MakeCombo(AvPropComp2Combo, 575, 260, 32, 20, ComparisonNames());
  MakeSpin(AvPropValue2Spin, 612, 260, 60, 20, 0, 999999);

  MakeCheck(AttribFilterCheck, 701, 7, 235, 20, T(Text::GAD00111), true);
  MakeOption(AttribKeepOption, 701, 29, 90, 15, T(Text::GAD00030));
  MakeOption(AttribDropOption, 795, 29, 100, 15, T(Text::GAD00031));
  MakeText(AttribNoteText, 702, 47, 235, 13, T(Text::GAD00112));
  MakeImage(206, 709, 64, 8, 8, 15);
  MakeImage(208, 790, 64, 8, 8, 16);
  MakeImage(210, 853, 64, 8, 8, 17);
  MakeText(207, 722, 61, 65, 15, T(Text::GAD00118));
  MakeText(209, 804, 61, 45, 15, T(Text::GAD00119));
  MakeText(211, 866, 61, 70, 15, T(Text::GAD00120));
  struct Attribute {
    int x, y;
    Text::TextKey caption;
  };
  // Eleven attributes in two columns, six at x 702 and five at x 822, 25 units apart. The loop
  // reads AttribComboCount entries from this table.
  static const Attribute attributes[AttribComboCount] = {
      {702, 77, Text::GAD00113},  {702, 102, Text::GAD00114}, {702, 127, Text::GAD00115}, {702, 152, Text::GAD00116},
      {702, 177, Text::GAD00117}, {702, 202, Text::GAD00123}, {822, 77, Text::GAD00124},  {822, 102, Text::GAD00125},
      {822, 127, Text::GAD00126}, {822, 152, Text::GAD00127}, {822, 177, Text::GAD00128},
  };
  for (int n = 0; n < AttribComboCount; ++n) {
    // Combo numbers step by 2: attribute n gets AttribComboFirst + 2n, so the third gets
    // AttribComboFirst + 4.
    const int combo = ComboBoxGadget(AttribComboFirst + 2 * n, Scaled(attributes[n].x), Scaled(attributes[n].y),
                                     Scaled(115), Scaled(20), ComboImage);
    // Not used, required, excluded: one caption, told apart by their pictures.
    static_assert(AttributeChoiceCount == 3, "one picture for each choice");
    // The item index equals the choice index, and pictures 12, 13 and 14 follow the order of the
    // choices.
    for (int image : {12, 13, 14}) AddGadgetItem(combo, -1, T(attributes[n].caption), image);
    // Every attribute starts at choice 0.
    SetGadgetState(combo, 0);
  }
  MakeText(AttribFootText, 701, 238, 235, 40, T(Text::GAD00122));
  SetGadgetColour(AttribFootText, FrontColour, QColor(136, 136, 136));
  MakeLink(AllFiltersOffLink, 701, 270, 200, 13, T(Text::GAD00121));
}

void CreateOutputPage() {
  // Lines at x 201, 396 and 806 leave the HTML, Word and Excel columns together in one section.
  MakeSeparator(120, 201, 5, 2, 280);
  MakeSeparator(121, 396, 5, 2, 280);
  MakeSeparator(122, 806, 5, 2, 280);
  // The 128-unit picture stands over the print column from y -2. Each other column has a 64-unit
  // picture above it.
  MakeImage(160, 38, -2, 128, 128, 0);
  MakeImage(161, 265, 42, 64, 64, 1);
  MakeImage(167, 436, 42, 64, 64, 5);
  MakeImage(164, 566, 42, 64, 64, 2);
  MakeImage(165, 691, 37, 64, 64, 3);
  MakeImage(166, 841, 42, 64, 64, 4);

  MakeLink(PageLayoutLink, 23, 146, 165, 17, QStringLiteral("[") + T(Text::GAD00300) + QStringLiteral("]"));
  MakeLink(PrinterPreferencesLink, 23, 162, 165, 17, T(Text::GAD00073));
  MakeCheck(DefaultPrinterCheck, 23, 177, 165, 20, T(Text::GAD00036));
  MakeButton(PrintButton, 21, 202, 165, 35, T(Text::GAD00009), FontSegoeBold);
  MakeButton(PdfButton, 21, 245, 165, 35, T(Text::GAD00009a), FontSegoeBold);

  MakeLink(EditorChoiceLink, 218, 146, 165, 17, T(Text::GAD00178));
  MakeLink(SeparatorLink, 218, 162, 165, 17, QStringLiteral("[") + T(Text::GAD00037b) + QStringLiteral("]"));
  MakeCheck(AlignWithBlankCheck, 218, 177, 165, 20, T(Text::GAD00037a));
  MakeButton(EditorButton, 216, 202, 165, 35, T(Text::GAD00105), FontSegoeBold);
  MakeButton(ClipboardButton, 216, 245, 165, 35, T(Text::GAD00010), FontSegoeBold);

  MakeLink(HtmlTemplateLink, 413, 146, 120, 17, QStringLiteral("[") + T(Text::GAD00107) + QStringLiteral("]"));
  MakeCheck(HtmlStyleCheck, 413, 163, 120, 20, T(Text::GAD00106));
  MakeCheck(HtmlThumbnailsCheck, 413, 182, 120, 20, T(Text::GAD00183));
  Tip(HtmlThumbnailsCheck, T(Text::GAD00184));
  MakeCheck(HtmlHyperlinksCheck, 413, 201, 120, 20, T(Text::GAD00071));
  MakeCheck(HtmlForWebCheck, 413, 220, 120, 20, T(Text::GAD00172));
  MakeButton(HtmlButton, 411, 245, 120, 35, QStringLiteral("HTML"), FontSegoeBold);

  MakeCheck(WordLandscapeCheck, 543, 220, 120, 20, T(Text::GAD00070));
  // Word and Writer, like Excel and Calc below, are two 17-high buttons stacked in one 35-unit
  // slot (y 245 and 263). PlaceOfficeButtons rearranges them by the office programs that are
  // installed.
  MakeButton(WordButton, 541, 245, 120, 17, QStringLiteral("Word"), FontSegoeBold);
  MakeButton(WriterButton, 541, 263, 120, 17, QStringLiteral("Writer"), FontSegoeBold);

  MakeCheck(ExcelFixedHeaderCheck, 673, 163, 120, 20, T(Text::GAD00070a));
  MakeCheck(ExcelHyperlinksCheck, 673, 182, 120, 20, T(Text::GAD00071));
  MakeCheck(ExcelThumbnailsCheck, 673, 201, 120, 20, T(Text::GAD00183));
  Tip(ExcelThumbnailsCheck, T(Text::GAD00184));
  MakeCheck(ExcelLandscapeCheck, 673, 220, 120, 20, T(Text::GAD00070));
  MakeButton(ExcelButton, 671, 245, 120, 17, QStringLiteral("Excel"), FontSegoeBold);
  MakeButton(CalcButton, 671, 263, 120, 17, QStringLiteral("Calc"), FontSegoeBold);

  // These two lines are fixed text, not catalogue entries.
  MakeText(SaveKindsText1, 823, 163, 115, 15, QStringLiteral("TXT, CSV"), TextCenter);
  MakeText(SaveKindsText2, 823, 180, 115, 15, QStringLiteral("XML, XLSX"), TextCenter);
  MakeButton(SaveAsFileButton, 821, 202, 120, 35, T(Text::GAD00039), FontSegoeBold);
  MakeLink(SaveHelpLink, 928, 180, 15, 15, QStringLiteral("[?]"));
  MakeButton(TextPerFileButton, 821, 245, 120, 35, T(Text::GAD00191), FontSegoeBold, ButtonMultiLine);
}

void CreateFileOperationsPage() {
  MakeImage(FileOperationImage, 38, 0, 128, 128, 20);
  MakeText(FileOperationHeadText, 218, 10, 592, 15, T(Text::GAD00230));
  // The five operations are options 18 units apart, and ApplyFileOperationPolicies may disable
  // some of them.
  MakeOption(RecycleOption, 218, 30, 592, 15, T(Text::GAD00232));
  MakeOption(DeleteOption, 218, 48, 592, 15, T(Text::GAD00233));
  MakeOption(CopyOption, 218, 66, 592, 15, T(Text::GAD00234));
  MakeOption(MoveOption, 218, 84, 592, 15, T(Text::GAD00235));
  MakeOption(ReplicateOption, 218, 102, 592, 15, T(Text::GAD00275));
  MakeText(TargetHeadText, 218, 129, 592, 15, T(Text::GAD00236));
  MakeButton(TargetFolderButton, 218, 149, 140, 24, T(Text::GAD00237));
  MakeCombo(ExistingFilesCombo, 375, 150, 436, 22, {T(Text::GAD00270), T(Text::GAD00271)});
  // The field is read-only, so the folder cannot be typed in.
  MakeString(TargetFolderField, 219, 177, 592, 22, QString(), StringReadOnly);
  MakeCheck(KeepDatesCheck, 219, 204, 572, 18, T(Text::GAD00278));
  MakeCheck(ModifiedFromCreatedCheck, 219, 222, 572, 18, T(Text::GAD00279));
  MakeLink(FileOperationHelpLink, 800, 214, 15, 15, QStringLiteral("[?]"));
  // The note is greyed with the same colour as the attribute foot text.
  MakeText(FileOperationNoteText, 219, 257, 592, 15, T(Text::GAD00231));
  SetGadgetColour(FileOperationNoteText, FrontColour, QColor(136, 136, 136));
  // The start button takes the PDF button's place on the output page (21, 245, 165 by 35).
  MakeButton(StartFileOperationButton, 21, 245, 165, 35, T(Text::GAD00238), FontSegoeBold);
}
