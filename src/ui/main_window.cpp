#include "ui/main_window.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRect>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "output/export_frame.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/objects.h"
#include "platform/gui/windows.h"
#include "ui/environment.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/listing_view.h"
#include "ui/state.h"

namespace {

// Where the gadgets below the panel were laid out, for a window as large as its default size.
struct LaidOut {
  int gadget;
  QRect rect;
};
std::vector<LaidOut> belowPanel;
// The listing area's distances to the window's right and bottom edges as laid out.
int listRightGap = 0, listBottomGap = 0;

// Rows the listing keeps below its title strip, however small the window.
constexpr int LeastListRows = 5;

void BuildMenus() {
  if (CreateMenu(MainMenu, MainWindow) < 0) return;
  MenuTitle(T(Text::MEN00001));
  MenuItem(MenuSaveConfiguration, T(Text::MEN00020));
  MenuItem(MenuOpenConfiguration, T(Text::MEN00021));
  MenuBar();
  MenuItem(MenuResetSettings, T(Text::MEN00022));
  MenuBar();
  OpenSubMenu(T(Text::MEN00024));
  for (int item = MenuRecentFirst; item <= MenuRecentLast; ++item) MenuItem(item, QString());
  MenuBar();
  MenuItem(MenuRecentClear, T(Text::MEN00025));
  CloseSubMenu();
  MenuBar();
  MenuItem(MenuExit, T(Text::MEN00002));

  MenuTitle(T(Text::MEN00003));
  MenuItem(MenuAddContextEntry, T(Text::MEN00004));
  MenuItem(MenuRemoveContextEntry, T(Text::MEN00005));
  MenuBar();
  MenuItem(MenuDesktopShortcut, T(Text::MEN00013));
  MenuBar();
  MenuItem(MenuConnectDrive, T(Text::MEN00011));
  MenuItem(MenuDisconnectDrive, T(Text::MEN00012));
  MenuBar();
  MenuItem(MenuLargerInterface, T(Text::MEN00027));
  MenuItem(MenuLowPriority, T(Text::MEN00014));
  MenuItem(MenuFollowReparsePoints, T(Text::MEN00026));
  MenuItem(MenuStandardBrowser, T(Text::MEN00019));
  MenuBar();
  MenuItem(MenuNoWarnings, T(Text::MEN00016));
  MenuItem(MenuNoStringEllipsis, T(Text::MEN00023));
  MenuItem(MenuRememberLastDirectory, T(Text::MEN00018));

  MenuTitle(T(Text::MEN00006));
  MenuItem(MenuHelpFile, T(Text::MEN00007));
  MenuItem(MenuWebPage, T(Text::MEN00008));
  MenuItem(MenuMoreTools, T(Text::MEN00009));
  MenuBar();
  MenuItem(MenuSignature, T(Text::MEN00034));
  MenuItem(MenuUpdateCheck, T(Text::MEN00035));
  MenuItem(MenuTweaks, T(Text::MEN00036));
  MenuBar();
  MenuItem(MenuAbout, T(Text::MEN00010));

  MenuTitle(QStringLiteral(" "));

  // Keyboard access: a letter for every menu and item, numbers for the recent files, and the
  // desktop's keys where it has one.
  NumberMenuItems(MainMenu, MenuRecentFirst, MenuRecentLast);
  AddMenuMnemonics(MainMenu);
  SetMenuItemShortcut(MainMenu, MenuOpenConfiguration, QKeySequence(Qt::CTRL | Qt::Key_O));
  SetMenuItemShortcut(MainMenu, MenuSaveConfiguration, QKeySequence(Qt::CTRL | Qt::Key_S));
  SetMenuItemShortcut(MainMenu, MenuExit, QKeySequence(Qt::CTRL | Qt::Key_Q));

  SetMenuItemState(MainMenu, MenuLargerInterface, GuiScaleFactor > 1.0f ? 1 : 0);
}

void BuildPopupMenu() {
  if (CreatePopupMenu(ListPopupMenu) < 0) return;
  MenuItem(MenuCopyCell, T(Text::MEN00099));
  MenuItem(MenuCopyRow, T(Text::MEN00100));
  MenuItem(MenuCopyList, T(Text::MEN00101));
  MenuBar();
  MenuItem(MenuOpenFolder, T(Text::MEN00096));
  MenuItem(MenuOpenFile, T(Text::MEN00097));
  MenuItem(MenuOpenLink, T(Text::MEN00095));
  MenuBar();
  MenuItem(MenuProperties, T(Text::MEN00098));
  AddMenuMnemonics(ListPopupMenu);
}

void BuildPanel() {
  if (PanelGadget(OptionPanel, Scaled(7), Scaled(9), Scaled(963), Scaled(325)) < 0) return;
  struct Page {
    Text::TextKey caption;
    int image;
    void (*create)();
  };
  static const Page pages[] = {
      {Text::GAD00001, 101, CreateFoldersPage}, {Text::GAD00023, 102, CreateColumnsPage},
      {Text::GAD00023a, 103, CreateLayoutPage}, {Text::GAD00136, 104, CreateFiltersPage},
      {Text::GAD00035, 110, CreateOutputPage},  {Text::GAD00229, 111, CreateFileOperationsPage},
  };
  for (const Page& page : pages) {
    AddGadgetItem(OptionPanel, -1, T(page.caption), page.image);
    page.create();
  }
  CloseGadgetList();

  SetGadgetFont(OptionPanel, FontSegoeBold);
  const int tabs = CountGadgetItems(OptionPanel);
  SetGadgetAttribute(OptionPanel, AttrTabWidth, GadgetWidth(OptionPanel) / tabs - 1);
  SetGadgetAttribute(OptionPanel, AttrTabHeight, Scaled(26));
  SetGadgetState(OptionPanel, 1);
  SetGadgetState(OptionPanel, 0);
}

void BuildStatusRows() {
  MakeButton(StartButton, 370, 336, 245, 27, T(Text::GAD00090) + QStringLiteral(" !"), FontTahomaBold);
  SetButtonIcon(StartButton, 105, 16, 16);
  const int marquee = ProgressBarGadget(BusyMarqueeBar, Scaled(370), Scaled(337), Scaled(245), Scaled(25), 0, 100,
                                        ProgressMarquee);
  HideGadget(marquee, true);
  const int bar = ProgressBarGadget(MainProgressBar, Scaled(370), Scaled(337), Scaled(245), Scaled(25), 0, 100,
                                    ProgressSmooth);
  HideGadget(bar, true);
  MakeText(BusyText, 620, 341, 300, 18, T(Text::GAD00089));
  SetGadgetColour(BusyText, FrontColour, QColor(178, 34, 34));
  SetGadgetColour(BusyText, BackColour, ButtonFaceColour);
  HideGadget(BusyText, true);

  MakeImage(RecursionMarker, 946, 338, 16, 16, 11);
  Tip(RecursionMarker, QStringLiteral("'") + T(Text::GAD00014) + QStringLiteral("' ") + T(Text::GAD00137));
  HideGadget(RecursionMarker, true);
  MakeImage(FilterMarker, 926, 338, 16, 16, 10);
  Tip(FilterMarker, T(Text::GAD00136) + QStringLiteral(" ") + T(Text::GAD00137));
  HideGadget(FilterMarker, true);

  auto onFace = [](int gadget) { SetGadgetColour(gadget, BackColour, ButtonFaceColour); };
  onFace(MakeText(StatusText, 10, 341, 330, 18, T(Text::GAD00002a)));
  onFace(MakeText(ListedCountText, 800, 369, 121, 18, QStringLiteral("0"), TextRight));
  onFace(MakeText(ListedCountLabel, 925, 369, 43, 18, T(Text::GAD00047)));
  onFace(MakeText(SearchCounterText, 10, 369, 270, 18, T(Text::GAD00221) + QStringLiteral(" 0 / 0")));
  onFace(MakeText(SearchLabel, 285, 369, 80, 18, T(Text::GAD00220), TextRight));
  MakeString(SearchField, 370, 366, 245, 20, QString());
  // Return in the field searches on, as the button beside it does.
  ReportGadgetReturnKey(SearchField);
  MakeButton(SearchFromTopButton, 620, 366, 30, 20, QStringLiteral("|\u25BA"), FontArialBold);
  Tip(SearchFromTopButton, T(Text::GAD00222));
  MakeButton(SearchOnButton, 655, 366, 30, 20, QStringLiteral("\u25BA\u25BA"), FontArialBold);
  Tip(SearchOnButton, T(Text::GAD00223));
}

void BuildListingArea() {
  const int sbw = VerticalScrollBarWidth();
  const int sbh = HorizontalScrollBarHeight();
  const int w = DefaultWindowWidth - Scaled(15);
  const int h = DefaultWindowHeight - Scaled(391) - Scaled(27);

  ContainerGadget(ListAreaContainer, Scaled(7), Scaled(391), w, h, BorderSingle);
  ContainerGadget(ListInnerContainer, 0, 0, w - sbw - 3, h - 3, BorderNone);
  ListBoxGadget(ListingGadget, 0, 0, w - 2, h - 2, ListOwnerDraw | ListMultiSelect | ListNoSelectionColour);
  // The list is wider than its container, so its own vertical bar lies outside what is seen; the
  // separate bar at the container's right edge scrolls it.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(GadgetWidget(ListingGadget))) area->setFrameShape(QFrame::NoFrame);
  ContainerGadget(ColumnHeaderStrip, 0, 0, GadgetWidth(ListingGadget) - sbw, 16, BorderNone);
  ImageGadget(ColumnHeaderImage, 0, 0, 16, 16, -1);
  CloseGadgetList();  // strip
  HideGadget(ColumnHeaderStrip, true);
  CloseGadgetList();  // container 20

  GadgetToBottom(ListingGadget);
  GadgetToTop(ColumnHeaderStrip);

  SetGadgetFont(ListingGadget, FontListing);
  ListRowHeight = GetGadgetAttribute(ListingGadget, AttrItemHeight);
  if (ListRowHeight < 1) ListRowHeight = 16;
  ListVisibleRows = (GadgetHeight(ListAreaContainer) - sbh) / ListRowHeight;
  const int lastTopRow = ListRowCount - ListVisibleRows;
  ListScrollBar = CreateVerticalScrollBar(ListAreaContainer, ListingGadget, GadgetWidth(ListAreaContainer) - sbw - 4, 0,
                                          sbw, GadgetHeight(ListAreaContainer) - sbh - 3, 0, lastTopRow, ListVisibleRows);
  CloseGadgetList();  // container 19
}

}  // namespace

int CreateMainWindow() {
  const int flags = WindowSystemMenu | WindowMinimizeGadget | WindowMaximizeGadget | WindowSizeGadget |
                    WindowInvisible | WindowScreenCentered;
  if (OpenWindow(MainWindow, 0, 0, DefaultWindowWidth, DefaultWindowHeight, T(Text::Program_Name), flags) < 0) return 0;
  SetWindowColour(MainWindow, ButtonFaceColour);
  UseGadgetList(MainWindow);
  SetOutputProgressDisplay(SetMainProgress);

  BuildMenus();
  BuildPanel();
  BuildStatusRows();
  BuildPopupMenu();
  BuildListingArea();

  belowPanel.clear();
  for (int gadget : {StartButton, BusyMarqueeBar, MainProgressBar, BusyText, RecursionMarker, FilterMarker, StatusText,
                     ListedCountText, ListedCountLabel, SearchCounterText, SearchLabel, SearchField, SearchFromTopButton,
                     SearchOnButton})
    belowPanel.push_back({gadget, QRect(GadgetX(gadget), GadgetY(gadget), GadgetWidth(gadget), GadgetHeight(gadget))});
  listRightGap = WindowWidth(MainWindow) - GadgetX(ListAreaContainer) - GadgetWidth(ListAreaContainer);
  listBottomGap = WindowHeight(MainWindow) - GadgetY(ListAreaContainer) - GadgetHeight(ListAreaContainer);

  WindowBounds(MainWindow, DefaultWindowWidth, DefaultWindowHeight - MenuHeight(MainWindow), 16000, 16000);
  InstallMainWindowCallback();
  FitInterfaceFonts();
  SetWindowState(MainWindow, WindowStateMinimize);
  HideWindow(MainWindow, false);
  return 0;
}

namespace {

// Design x positions of the rows below the panel mapped onto a narrower window. The rows are cut
// into spans; the gap before the entry count gives up its room first, then the texts on the
// left, the start button and search field, and the entry count share what is still missing, each
// down to its least width. The spans in between keep their width (the search label and buttons,
// the count's label and the markers).
class RowSpans {
 public:
  explicit RowSpans(int width) {
    struct Span {
      int end, least;  // design units; least < 0: the span keeps its width
      bool first;      // gives up its room before the others
    };
    static const Span spans[] = {{10, -1, false},  {280, 100, false}, {370, -1, false}, {620, 150, false},
                                 {690, -1, false}, {800, 0, true},    {925, 60, false}, {976, -1, false}};
    int start = 0;
    for (const Span& span : spans) {
      const int end = Scaled(span.end);
      const int room = span.least < 0 ? 0 : std::max(end - start - Scaled(span.least), 0);
      spans_.push_back({start, end, end - start, room, span.first});
      start = end;
    }
    int missing = std::max(DefaultWindowWidth - width, 0), shared = 0;
    for (Placed& span : spans_) {
      if (!span.first) {
        shared += span.room;
        continue;
      }
      const int taken = std::min(missing, span.room);
      span.width -= taken;
      missing -= taken;
    }
    int at = 0;
    for (Placed& span : spans_) {
      if (!span.first && missing > 0 && shared > 0)
        span.width -= std::min(int((qint64(missing) * span.room + shared - 1) / shared), span.room);
      span.placed = at;
      at += span.width;
    }
  }
  int Map(int x) const {
    for (const Placed& span : spans_)
      if (x < span.end || &span == &spans_.back()) {
        const int into = std::clamp(x - span.start, 0, span.end - span.start);
        return span.placed + (span.end > span.start ? into * span.width / (span.end - span.start) : 0);
      }
    return x;
  }

 private:
  struct Placed {
    int start, end, width, room;
    bool first;
    int placed = 0;
  };
  std::vector<Placed> spans_;
};

}  // namespace

void FitMainWindowContent() {
  if (!IsWindow(MainWindow) || belowPanel.empty()) return;
  const int W = WindowWidth(MainWindow), H = WindowHeight(MainWindow);
  const int sbw = VerticalScrollBarWidth(), sbh = HorizontalScrollBarHeight();
  // Height: the listing keeps its least rows; the panel gives up what is missing, down to its
  // tabs and a strip of its page, and scrolls its page.
  const int rowHeight = ListRowHeight > 0 ? ListRowHeight : 16;
  const int leastList = (LeastListRows + 1) * rowHeight + sbh + 2;
  const int panelHeight = std::clamp(H - Scaled(9) - Scaled(391 - 334) - listBottomGap - leastList, Scaled(100), Scaled(325));
  const int up = Scaled(325) - panelHeight;
  // Width: the panel scrolls its tabs and its page; the rows below it close up.
  ResizeGadget(OptionPanel, Scaled(7), Scaled(9), std::max(std::min(Scaled(963), W - Scaled(13)), Scaled(100)), panelHeight);
  const RowSpans spans(W);
  for (const LaidOut& laid : belowPanel) {
    const int x = spans.Map(laid.rect.x());
    ResizeGadget(laid.gadget, x, laid.rect.y() - up, spans.Map(laid.rect.x() + laid.rect.width()) - x, laid.rect.height());
  }
  const int top = Scaled(391) - up;
  const int w = std::max(W - Scaled(7) - listRightGap, sbw + 8), h = std::max(H - top - listBottomGap, sbh + 8);
  ResizeGadget(ListAreaContainer, Scaled(7), top, w, h);
  ResizeGadget(ListInnerContainer, 0, 0, w - sbw - 3, h - 3);
  ResizeGadget(ListingGadget, 0, 0, w - 2, h - 2);
  ResizeGadget(ColumnHeaderStrip, IgnoreValue, IgnoreValue, w - 2 - sbw, IgnoreValue);
}

double FitInterfaceFonts() {
  auto fits = [] {
    for (const auto& [number, rec] : gui::Gadgets())
      if (rec.window == MainWindow && !IsGadgetHidden(number) && GadgetTextShortfall(number) > 0) return false;
    return true;
  };
  constexpr double Step = 1.0 / 32, Smallest = 7.0 / 8;
  double factor = 1.0;
  LoadProgramFonts(factor);
  RefreshGadgetFonts();
  while (!fits() && factor - Step >= Smallest - 1e-9) {
    factor -= Step;
    LoadProgramFonts(factor);
    RefreshGadgetFonts();
  }
  return factor;
}

void MeasureListingFont() {
  // The listing draws every field at a multiple of one character width, so the monospaced
  // listing font is measured once.
  const QFontMetrics metrics(FontObject(FontListing));
  const QRect extent = metrics.boundingRect(QRect(), 0, QStringLiteral("XXXXXXXXXX"));
  // The advance as it is, fractions included: rounded to whole pixels, a long field would run
  // into the next column by a pixel every few characters.
  const double advance = QFontMetricsF(FontObject(FontListing)).horizontalAdvance(QStringLiteral("XXXXXXXXXX")) / 10.0;
  if (advance > 1.0) ListCharWidth = advance;
  SetGadgetAttribute(ListingGadget, AttrItemHeight, extent.height() + 2);
  ListRowHeight = GetGadgetAttribute(ListingGadget, AttrItemHeight);
  if (ListRowHeight < 1) ListRowHeight = extent.height() + 2;
}

void ApplyFileOperationPolicies() {
  if (DoNotAllowDeletion > 0) {
    DisableGadget(RecycleOption, true);
    DisableGadget(DeleteOption, true);
  }
  if (DoNotAllowCopying > 0) DisableGadget(CopyOption, true);
  if (DoNotAllowMoving > 0) DisableGadget(MoveOption, true);
  if (DoNotAllowReplication > 0) DisableGadget(ReplicateOption, true);
}

void PlaceOfficeButtons() {
  struct Pair {
    int first, second;  // the suite's own program, the office suite's
    bool firstInstalled, secondInstalled;
    const char* both;   // caption when neither is installed
  };
  // An office whose check did not finish is offered: pressing its button asks again.
  const Pair pairs[] = {{WordButton, WriterButton, WordInstalled, WriterInstalled || WriterUnknown, "Word,Writer"},
                        {ExcelButton, CalcButton, ExcelInstalled, CalcInstalled || CalcUnknown, "Excel,Calc"}};
  const int fullHeight = GadgetHeight(ClipboardButton);
  for (const Pair& p : pairs) {
    if (p.firstInstalled && p.secondInstalled) continue;
    if (!p.firstInstalled && p.secondInstalled) {
      HideGadget(p.first, true);
      ResizeGadget(p.second, GadgetX(p.first), GadgetY(p.first), IgnoreValue, fullHeight);
      continue;
    }
    HideGadget(p.second, true);
    ResizeGadget(p.first, IgnoreValue, IgnoreValue, IgnoreValue, fullHeight);
    if (!p.firstInstalled) SetGadgetText(p.first, QString::fromLatin1(p.both));
  }
}
