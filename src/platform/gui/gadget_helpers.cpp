/*
 * Gives QScrollBar a Win32-style range: barRanges keeps each bar's minimum, maximum and page as
 * the program set them, and ApplyRange turns them into Qt's range of top positions. When the user
 * acts on a bar that has a callback, actionTriggered puts the slider back and passes the action to
 * that callback as a ScrollRequest. The callback answers through SetScrollInfo. The applying flag
 * keeps these changes made by the layer from being taken as new requests. The file also records
 * gadgets whose right-clicks are reported and puts scaled images on buttons.
 */
#include "platform/gui/gadget_helpers.h"

#include <QPushButton>
#include <QScrollBar>
#include <map>

#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/images.h"

QMap<QString, SubclassEntry> SubclassMap;
ScrollInfo ListScrollInfo;
QScrollBar* ListScrollBar = nullptr;

namespace {
// The Win32-style range of each bar; Qt keeps only what can be scrolled to.
struct BarRange {
  // The range as the program gave it: maximum is inclusive and page uses the same units.
  int minimum = 0, maximum = 0, page = 0;
  std::function<void(int)> callback;
  bool applying = false;  // our own changes are no requests
};
// Keyed by bar address; the entry is erased when the bar is destroyed or freed, and
// Set/GetScrollInfo create one on first use.
std::map<const QScrollBar*, BarRange> barRanges;

void ApplyRange(QScrollBar* bar, const BarRange& r, bool disableNoScroll) {
  // Qt's maximum is the last top position. With minimum 0, maximum 99 and page 10 the bar runs
  // 0..90. A page of 0 counts as 1, and a page larger than the range gives minimum..minimum.
  const int page = std::max(r.page, 1);
  const int lastTop = std::max(r.minimum, r.maximum - page + 1);
  bar->setRange(r.minimum, lastTop);
  bar->setPageStep(page);
  bar->setSingleStep(1);
  // Scrollable when there are more units than one page shows: 100 units with a page of 10 scroll,
  // 10 with 10 do not.
  const bool scrollable = r.maximum - r.minimum + 1 > r.page;
  if (disableNoScroll) {
    bar->setEnabled(scrollable);
    bar->setVisible(true);
  } else {
    bar->setEnabled(true);
    bar->setVisible(scrollable);
  }
}

int ToRequest(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return ScrollLineDown;
    case QAbstractSlider::SliderSingleStepSub: return ScrollLineUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollPageDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollPageUp;
    case QAbstractSlider::SliderToMinimum: return ScrollTop;
    case QAbstractSlider::SliderToMaximum: return ScrollBottom;
    case QAbstractSlider::SliderMove: return ScrollThumbTrack;
    default: return -1;
  }
}
}  // namespace

void SubclassGadgetRightClick(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  if (!w) return;
  ReportGadgetRightClicks(gadget);
  // Keyed by the widget's address as decimal text, so a lookup needs only the widget.
  SubclassMap[QString::number(reinterpret_cast<quintptr>(w))] = {gadget};
}

void SetScrollInfo(QScrollBar* bar, const ScrollInfo& info, bool redraw) {
  if (!bar) return;
  BarRange& r = barRanges[bar];
  // Set while the bar is changed here, so an actionTriggered these calls raise is not forwarded as
  // the user's request.
  r.applying = true;
  if (info.mask & ScrollRange) r.minimum = info.minimum, r.maximum = info.maximum;
  if (info.mask & ScrollPage) r.page = info.page;
  if (info.mask & (ScrollRange | ScrollPage)) ApplyRange(bar, r, info.mask & ScrollDisableNoScroll);
  if (info.mask & ScrollPosition) {
    bar->setSliderPosition(info.position);  // bounded to the range by the bar
    // The value follows the bounded slider, so both report the same top.
    bar->setValue(bar->sliderPosition());
  }
  r.applying = false;
  if (redraw) bar->update();
}

bool GetScrollInfo(QScrollBar* bar, ScrollInfo& info) {
  if (!bar) return false;
  const BarRange& r = barRanges[bar];
  if (info.mask & ScrollRange) info.minimum = r.minimum, info.maximum = r.maximum;
  if (info.mask & ScrollPage) info.page = r.page;
  // position is the bar's value and trackPosition its slider, which can differ from the value
  // while the thumb is dragged.
  if (info.mask & ScrollPosition) info.position = bar->value();
  if (info.mask & ScrollTrackPosition) info.trackPosition = bar->sliderPosition();
  return true;
}

QScrollBar* CreateVerticalScrollBar(int parentGadget, int id, int x, int y, int width, int height,
                                    int minimum, int lastTopRow, int page) {
  QWidget* parent = GadgetWidget(parentGadget);
  if (!parent) return nullptr;
  auto* bar = new QScrollBar(Qt::Vertical, parent);
  bar->setObjectName(QStringLiteral("SB"));
  bar->setProperty("controlId", id);
  bar->setGeometry(x, y, width, height);
  // Drops the range entry also when Qt deletes the bar together with its parent, not only through
  // FreeScrollBar.
  QObject::connect(bar, &QObject::destroyed, [bar] { barRanges.erase(bar); });
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
    BarRange& r = barRanges[bar];
    // A bar with no callback returns before the slider is reset, so it keeps Qt's own movement.
    if (r.applying || !r.callback) return;
    const int request = ToRequest(action);
    if (request < 0) return;
    // Qt has moved the slider already; the program's rules decide where it goes. While the
    // thumb is dragged its place is the tracking position.
    if (request != ScrollThumbTrack) {
      r.applying = true;
      // Undoes Qt's step, because the callback expects the bar to still show the old position.
      bar->setSliderPosition(bar->value());
      r.applying = false;
    }
    // Copied before the call, so the callback can replace or clear its own entry through
    // SetScrollBarCallback while it runs.
    auto callback = r.callback;
    callback(request);
  });
  ListScrollInfo.minimum = minimum;
  ListScrollInfo.page = page;
  // The caller gives the last top row, and the stored maximum is the last row shown: lastTopRow 90
  // with page 10 gives 99, which ApplyRange turns back into 0..90.
  ListScrollInfo.maximum = lastTopRow + page - 1;
  ListScrollInfo.mask = ScrollRange | ScrollPage | ScrollPosition | ScrollDisableNoScroll;
  SetScrollInfo(bar, ListScrollInfo, true);
  bar->show();
  return bar;
}

void FreeScrollBar(QScrollBar* bar) {
  if (bar) {
    barRanges.erase(bar);
    delete bar;
  }
}

void SetScrollBarCallback(QScrollBar* bar, std::function<void(int request)> callback) {
  if (bar) barRanges[bar].callback = std::move(callback);
}

void RequestScroll(QScrollBar* bar, int request, int trackPosition) {
  if (!bar) return;
  switch (request) {
    // Only line steps, page steps and thumb tracking are simulated; other requests do nothing.
    case ScrollLineUp: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case ScrollLineDown: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case ScrollPageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case ScrollPageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case ScrollThumbTrack:
      // The move is made with the slider held down, as in a user's drag, and it reaches the
      // callback as ScrollThumbTrack through ToRequest.
      bar->setSliderDown(true);
      bar->setSliderPosition(trackPosition);
      bar->setSliderDown(false);
      break;
    default: break;
  }
}

int SetButtonIcon(int gadget, int image, int width, int height) {
  auto* button = qobject_cast<QPushButton*>(GadgetWidget(gadget));
  QImage* img = ImageObject(image);
  if (!button || !img) return 0;
  // Scaled to exactly width × height, ignoring the aspect ratio; the icon size is set to match.
  button->setIcon(QIcon(QPixmap::fromImage(img->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
  button->setIconSize(QSize(width, height));
  return 0;
}
