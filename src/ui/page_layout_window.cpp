#include "ui/page_layout_window.h"

#include <QLineEdit>

#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "base/text_table.h"

void (*PageLayoutSaved)() = nullptr;

namespace {
constexpr int HeaderField = 346;
constexpr int FooterField = 347;
constexpr int TopSpin = 350, LeftSpin = 351, RightSpin = 352, BottomSpin = 353;

// The PDF output's page: the shortest page height it uses, what it adds to each margin, the
// height of a row and what a header and a footer line take (the print output's pages are no
// shorter on the usual papers).
constexpr double ShortestPageMm = 210.0;
constexpr double MarginAdditionMm = 5.0;
constexpr double RowMm = 3.4;
constexpr int MinimumRows = 5;

void AlignField(int field, int align) {
  if (auto* edit = qobject_cast<QLineEdit*>(GadgetWidget(field)))
    edit->setAlignment(align == 1 ? Qt::AlignHCenter : align == 2 ? Qt::AlignRight : Qt::AlignLeft);
}
}  // namespace

void OpenPageLayoutWindow() {
  const int previous = CurrentGadgetListWindow();
  if (OpenWindow(PageLayoutWindow, 0, 0, Scaled(535), Scaled(385), T(Text::GAD00300),
                 WindowWindowCentered | WindowEscapeCloses, MainWindow) < 0)
    return;
  UseGadgetList(PageLayoutWindow);
  const QStringList alignments{T(Text::GAD00303), T(Text::GAD00304), T(Text::GAD00305)};
  MakeText(343, 15, 15, 350, 20, T(Text::GAD00301));
  SetGadgetFont(343, FontTahomaBold);
  MakeCombo(HeaderAlignCombo, 415, 11, 100, 22, alignments);
  MakeString(HeaderField, 15, 40, 500, 25, QString());
  MakeText(344, 15, 85, 350, 20, T(Text::GAD00302));
  SetGadgetFont(344, FontTahomaBold);
  MakeCombo(FooterAlignCombo, 415, 81, 100, 22, alignments);
  MakeString(FooterField, 15, 110, 500, 25, QString());
  MakeText(AnyNumber, 15, 145, 500, 35, T(Text::GAD00309));
  MakeText(349, 15, 190, 500, 20, T(Text::GAD00308));
  SetGadgetFont(349, FontTahomaBold);
  MakeSpin(TopSpin, 210, 215, 100, 25, 0, 100);
  MakeText(AnyNumber, 110, 220, 95, 20, T(Text::GAD00306), TextRight);
  MakeSpin(LeftSpin, 127, 250, 100, 25, 0, 100);
  MakeText(AnyNumber, 27, 255, 95, 20, T(Text::GAD00303), TextRight);
  MakeSpin(RightSpin, 293, 250, 100, 25, 0, 100);
  MakeText(AnyNumber, 400, 255, 95, 20, T(Text::GAD00305));
  MakeSpin(BottomSpin, 210, 285, 100, 25, 0, 100);
  MakeText(AnyNumber, 110, 290, 95, 20, T(Text::GAD00307), TextRight);
  // Return keeps the layout, wherever the focus is but on Cancel.
  MakeButton(PageLayoutOkButton, 127, 340, 120, 25, T(Text::GAD00108), FontTahomaBold, ButtonDefault);
  MakeButton(PageLayoutCancelButton, 273, 340, 120, 25, T(Text::GAD00109));
  // On a screen lower than the window (a large interface scale) the fields above scroll and the
  // buttons stay in view below them.
  KeepBottomRowInView(PageLayoutWindow, Scaled(325));

  SetGadgetState(HeaderAlignCombo, AddHeaderAlign);
  SetGadgetState(FooterAlignCombo, AddFooterAlign);
  SetGadgetText(HeaderField, AddHeaderText);
  SetGadgetText(FooterField, AddFooterText);
  AlignField(HeaderField, AddHeaderAlign);
  AlignField(FooterField, AddFooterAlign);
  SetGadgetState(TopSpin, AddBordersTop);
  SetGadgetState(LeftSpin, AddBordersLeft);
  SetGadgetState(RightSpin, AddBordersRight);
  SetGadgetState(BottomSpin, AddBordersBottom);
  SetActiveGadget(HeaderField);
  if (previous >= 0) UseGadgetList(previous);
}

void PageLayoutAlignChanged(int combo) {
  const bool header = combo == HeaderAlignCombo;
  const int align = std::max(0, GetGadgetState(combo));
  (header ? AddHeaderAlign : AddFooterAlign) = align;
  AlignField(header ? HeaderField : FooterField, align);
  SetActiveGadget(header ? HeaderField : FooterField);
}

bool PageLayoutLeavesRoom(int top, int bottom, bool header, bool footer) {
  const double used = top + bottom + 2 * MarginAdditionMm + (header ? RowMm : 0) + (footer ? 2 * RowMm : 0);
  return ShortestPageMm - used >= MinimumRows * RowMm;
}

void PageLayoutAccepted() {
  // Values that leave no room for rows would give one row per page: the window stays open.
  if (!PageLayoutLeavesRoom(GetGadgetState(TopSpin), GetGadgetState(BottomSpin), !GetGadgetText(HeaderField).isEmpty(),
                            !GetGadgetText(FooterField).isEmpty())) {
    MessageRequester(T(Text::GAD00300), T(Text::TXT00400), ReqOk | ReqIconWarning);
    SetActiveGadget(TopSpin);
    return;
  }
  AddHeaderAlign = std::max(0, GetGadgetState(HeaderAlignCombo));
  AddFooterAlign = std::max(0, GetGadgetState(FooterAlignCombo));
  AddHeaderText = GetGadgetText(HeaderField);
  AddFooterText = GetGadgetText(FooterField);
  AddBordersTop = GetGadgetState(TopSpin);
  AddBordersLeft = GetGadgetState(LeftSpin);
  AddBordersRight = GetGadgetState(RightSpin);
  AddBordersBottom = GetGadgetState(BottomSpin);
  if (PageLayoutSaved) PageLayoutSaved();
  CloseWindow(PageLayoutWindow);
}

void ClosePageLayoutWindow() { CloseWindow(PageLayoutWindow); }
