// Creation of every kind of gadget: the record of a new gadget, option groups by creation order,
// and the widgets each kind is made of (with their own combo box, spin field and row list).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/folder_tree.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/row_list.h"

using gui::GadgetRecord;
using gui::ListOf;
using gui::Quiet;
using gui::Report;

namespace {

// A link is reached by Tab (a click leaves the focus where it was, as a link on a page does)
// and acts on Space and Return as on a click; while it has the focus its text is framed.
class LinkLabel : public QLabel {
 public:
  LinkLabel(int gadget, const QString& text, QWidget* parent) : QLabel(text, parent), gadget_(gadget) {
    setFocusPolicy(Qt::TabFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
      e->accept();
      Report(gadget_, EventTypeLeftClick);
      return;
    }
    QLabel::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLabel::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLabel::focusOutEvent(e);
    update();
  }
  void paintEvent(QPaintEvent* e) override {
    QLabel::paintEvent(e);
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    const QRect text = fontMetrics().boundingRect(contentsRect(), alignment().toInt(), this->text());
    frame.rect = text.adjusted(-1, 0, 1, 0).intersected(rect());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
  }

 private:
  int gadget_;
};

// The creation order decides option groups.
struct LastMade {
  QPointer<QWidget> parent;
  GadgetKind kind = GadgetKind::None;
  int group = 0;
};
LastMade lastMade;
int nextOptionGroup = 1;

// An option button whose group may be all off: a click turns it on and its group mates off, the
// program may turn any of them off.
class OptionButton : public QRadioButton {
 public:
  OptionButton(int gadget, const QString& text, QWidget* parent) : QRadioButton(text, parent), gadget_(gadget) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override;

 private:
  int gadget_;
};

void OptionButton::nextCheckState() {
  setChecked(true);
  if (auto* rec = gui::FindGadget(gadget_)) gui::UncheckGroupMates(rec);
}

void ApplyBorder(QFrame* frame, int flags) {
  if (flags & BorderDouble) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken), frame->setLineWidth(2);
  else if (flags & BorderSingle) frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  else if (flags & BorderRaised) frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  else if (flags & BorderFlat) frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  else frame->setFrameStyle(QFrame::NoFrame);
}

// Records a new gadget in the current gadget list; the widget is made by `make`.
template <typename Make>
int Create(int number, GadgetKind kind, int flags, int x, int y, int w, int h, Make make) {
  QWidget* parent = gui::CurrentGadgetParent();
  if (!parent) return -1;
  if (number == AnyNumber) number = gui::HandOutNumber();
  if (number < 0) return -1;
  if (IsGadget(number)) FreeGadget(number);
  Quiet quiet;
  QWidget* widget = make(number, parent);
  widget->setProperty("gadgetNumber", number);
  widget->setFont(GadgetFont());
  widget->setGeometry(x, y, w, h);
  GadgetRecord& rec = gui::Gadgets()[number];
  rec = GadgetRecord();
  rec.number = number;
  rec.window = gui::CurrentGadgetWindow();
  rec.kind = kind;
  rec.flags = flags;
  rec.widget = widget;
  rec.parent = parent;
  rec.filter = gui::AttachGadgetFilter(number, widget);
  if (kind == GadgetKind::Option) {
    rec.optionGroup = lastMade.parent == parent && lastMade.kind == GadgetKind::Option ? lastMade.group
                                                                                      : nextOptionGroup++;
  }
  lastMade = {parent, kind, rec.optionGroup};
  widget->show();
  return number;
}

}  // namespace

int TextGadget(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return Create(number, GadgetKind::Text, flags, x, y, w, h, [&](int, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    Qt::Alignment a = Qt::AlignTop;
    a |= flags & TextRight ? Qt::AlignRight : flags & TextCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    label->setAlignment(a);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (flags & TextBorder) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
  });
}

int StringGadget(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return Create(number, GadgetKind::String, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(flags & StringReadOnly);
    if (flags & StringPassword) edit->setEchoMode(QLineEdit::Password);
    if (flags & StringBorderless) edit->setFrame(false);
    if (flags & StringNumeric)
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, n, flags](const QString& typed) {
      QString forced = typed;
      if (flags & StringLowerCase) forced = typed.toLower();
      else if (flags & StringUpperCase) forced = typed.toUpper();
      if (forced != typed) {
        const int cursor = edit->cursorPosition();
        edit->setText(forced);
        edit->setCursorPosition(cursor);
      }
      Report(n, EventTypeChange);
    });
    return edit;
  });
}

int ButtonGadget(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return Create(number, GadgetKind::Button, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCheckable(flags & ButtonToggle);
    button->setDefault(flags & ButtonDefault);
    button->setText(flags & ButtonMultiLine ? gui::WrapToWidth(text, GadgetFont(), w) : text);
    if (flags & ButtonLeft) button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 5px;"));
    QObject::connect(button, &QPushButton::clicked, button, [n] { Report(n, EventTypeLeftClick); });
    return button;
  });
}

int ButtonImageGadget(int number, int x, int y, int w, int h, int image, int flags) {
  const int made = Create(number, GadgetKind::ButtonImage, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCheckable(flags & ButtonToggle);
    QObject::connect(button, &QPushButton::clicked, button, [n] { Report(n, EventTypeLeftClick); });
    return button;
  });
  if (made >= 0) SetGadgetAttribute(made, AttrImage, image);
  return made;
}

int CheckBoxGadget(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return Create(number, GadgetKind::CheckBox, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    QObject::connect(box, &QCheckBox::clicked, box, [n] { Report(n, EventTypeLeftClick); });
    return box;
  });
}

int OptionGadget(int number, int x, int y, int w, int h, const QString& text) {
  return Create(number, GadgetKind::Option, 0, x, y, w, h, [&](int n, QWidget* parent) {
    auto* option = new OptionButton(n, text, parent);
    QObject::connect(option, &QRadioButton::clicked, option, [n] { Report(n, EventTypeLeftClick); });
    return option;
  });
}

void JoinOptionGroup(int gadget, int member) {
  auto* rec = gui::FindGadget(gadget);
  auto* other = gui::FindGadget(member);
  if (!rec || !other || rec->kind != GadgetKind::Option || other->kind != GadgetKind::Option) return;
  rec->optionGroup = other->optionGroup;
}

namespace {
// A combo box whose chosen text, when it is longer than the box can show, ends in "…" instead of
// running under the drop-down arrow.
class ComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (isEditable()) return QComboBox::paintEvent(event);
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    const int icon = opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4;
    opt.currentText = fontMetrics().elidedText(opt.currentText, Qt::ElideRight, field.width() - icon - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }
};
}  // namespace

int ComboBoxGadget(int number, int x, int y, int w, int h, int flags) {
  return Create(number, GadgetKind::ComboBox, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* combo = new ComboBox(parent);
    combo->setEditable(flags & ComboEditable);
    QObject::connect(combo, &QComboBox::activated, combo, [n] { Report(n, EventTypeChange); });
    if (flags & ComboEditable)
      QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [n] { Report(n, EventTypeChange); });
    return combo;
  });
}

int SpinGadget(int number, int x, int y, int w, int h, int minimum, int maximum, int flags) {
  const int made = Create(number, GadgetKind::Spin, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* spin = new gui::TypedSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setReadOnly(flags & SpinReadOnly);
    // A step changes the value; typing changes the text, also where the range keeps the value
    // as it was, so a program rule sees the text it must correct.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [n] { Report(n, EventTypeChange); });
    QObject::connect(spin->Editor(), &QLineEdit::textEdited, spin, [n] { Report(n, EventTypeChange); });
    return spin;
  });
  if (auto* rec = gui::FindGadget(made)) rec->minimum = minimum, rec->maximum = maximum;
  return made;
}

namespace {
int MakeRowList(int number, GadgetKind kind, int x, int y, int w, int h, int flags) {
  return Create(number, kind, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* view = new QListView(parent);
    auto* model = new RowListModel(view);
    auto* delegate = new RowDelegate(n, view);
    delegate->ownerDraw = flags & ListOwnerDraw;
    view->setItemDelegate(delegate);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setLayoutMode(QListView::SinglePass);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(flags & ListMultiSelect ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::SingleSelection);
    view->setTextElideMode(Qt::ElideNone);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view, [n] {
      // A click reports itself; only a change by keyboard is a change event.
      auto* rec = gui::FindGadget(n);
      if (rec && gui::GadgetMouseDown(rec)) return;
      Report(n, EventTypeChange);
    });
    return view;
  });
}
}  // namespace

int ListViewGadget(int number, int x, int y, int w, int h, int flags) {
  const int made = MakeRowList(number, GadgetKind::ListView, x, y, w, h, flags & ~ListOwnerDraw);
  if (auto* rec = gui::FindGadget(made)) rec->rows = static_cast<RowListModel*>(ListOf(rec)->model());
  return made;
}

int ListBoxGadget(int number, int x, int y, int w, int h, int flags) {
  const int made = MakeRowList(number, GadgetKind::ListBox, x, y, w, h, flags);
  if (auto* rec = gui::FindGadget(made)) rec->rows = static_cast<RowListModel*>(ListOf(rec)->model());
  return made;
}

int ListIconGadget(int number, int x, int y, int w, int h, const QString& title, int width, int flags) {
  return Create(number, GadgetKind::ListIcon, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setColumnCount(1);
    tree->setHeaderLabels({title});
    tree->setColumnWidth(0, width);
    tree->header()->setStretchLastSection(false);
    tree->setHeaderHidden(flags & ListIconNoHeader);
    tree->setSelectionMode(flags & ListIconMultiSelect ? QAbstractItemView::ExtendedSelection
                                                       : QAbstractItemView::SingleSelection);
    tree->setAllColumnsShowFocus(flags & ListIconFullRowSelect);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [n](QTreeWidgetItem*, int column) {
      if (column == 0) Report(n, EventTypeChange);
    });
    return tree;
  });
}

int ExplorerTreeGadget(int number, int x, int y, int w, int h, const QString& folder, int flags) {
  const int made = Create(number, GadgetKind::ExplorerTree, flags, x, y, w, h, [&](int n, QWidget* parent) {
    return MakeFolderTree(parent, [n] { Report(n, EventTypeChange); });
  });
  if (made >= 0 && !folder.isEmpty()) SetGadgetText(made, folder);
  return made;
}

namespace {

// The control a widget that took the focus stands for: a field that is the focus proxy of its
// spin box, say, shows the spin box.
QWidget* FocusedControl(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up && up->focusProxy() == widget; up = up->parentWidget()) widget = up;
  return widget;
}

// Scrolls `area` so that `control` lies in its view with a small margin, along each direction in
// which it fits the view.
void ShowInArea(QScrollArea* area, QWidget* control) {
  const QRect at(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
  const QSize view = area->viewport()->size();
  const auto follow = [](QScrollBar* bar, int start, int length, int viewLength) {
    if (length > viewLength) return;
    const int margin = std::min(8, (viewLength - length) / 2);
    if (start - margin < bar->value()) bar->setValue(start - margin);
    else if (start + length + margin > bar->value() + viewLength) bar->setValue(start + length + margin - viewLength);
  };
  follow(area->horizontalScrollBar(), at.x(), at.width(), view.width());
  follow(area->verticalScrollBar(), at.y(), at.height(), view.height());
}

// Marks a widget whose focus a click gave.
constexpr char FocusByMouse[] = "focusByMouse";

// Looks at every focus-in of the application: one that came by the keyboard or from the program
// scrolls each focus-following area around the control, the innermost first. The focus given
// back as it was taken (the window activated again, a popup closed) scrolls only where the
// keyboard or the program had given it: a dialog that closes does not move the view from where
// the user clicked.
class FocusFollower : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (static_cast<QFocusEvent*>(event)->reason()) {
      case Qt::MouseFocusReason: widget->setProperty(FocusByMouse, true); return false;
      case Qt::ActiveWindowFocusReason:
      case Qt::PopupFocusReason:
        if (widget->property(FocusByMouse).toBool()) return false;
        break;
      default: widget->setProperty(FocusByMouse, QVariant()); break;
    }
    QWidget* control = FocusedControl(widget);
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
      if (auto* area = dynamic_cast<gui::FocusScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(control))
        ShowInArea(area, control);
    return false;
  }
};

void EnsureFocusFollower() {
  static QPointer<FocusFollower> follower;
  if (follower || !qApp) return;
  follower = new FocusFollower(qApp);
  qApp->installEventFilter(follower);
}

}  // namespace

gui::FocusScrollArea::FocusScrollArea() { EnsureFocusFollower(); }

// The toolkit's own scroll area shows the new focus widget whole after Tab, centring one larger
// than the view; here the focus-in does it, by the area's rule.
bool gui::FocusScrollArea::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

namespace {

// A page of a panel. Its gadgets lie on a surface that never gets smaller than what they cover,
// so a panel made smaller than its pages (a large interface scale on a small screen) scrolls
// them instead of cutting them off; a gadget that takes the focus is scrolled into view as the
// area's rule says.
class PanelPage : public gui::FocusScrollArea {
 public:
  PanelPage() {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(new QWidget());
    // The tab widget paints the page's ground; the surface lets it show (setWidget fills it).
    widget()->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    FitSurface();
    QScrollArea::resizeEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    FitSurface();
    QScrollArea::showEvent(event);
  }

 private:
  // What the gadgets cover, hidden ones included, with the margin they keep at the left and the
  // top also at the right and the bottom.
  void FitSurface() {
    QRect used;
    for (const QWidget* gadget : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) used |= gadget->geometry();
    if (used.isValid())
      widget()->setMinimumSize(used.right() + 1 + std::max(used.left(), 0), used.bottom() + 1 + std::max(used.top(), 0));
  }
};

}  // namespace

QWidget* gui::NewPanelPage(QWidget** surface) {
  auto* page = new PanelPage();
  *surface = page->widget();
  return page;
}

QWidget* gui::PanelPageSurface(QTabWidget* tabs, int index) {
  auto* page = qobject_cast<QScrollArea*>(tabs->widget(index));
  return page ? page->widget() : nullptr;
}

int gui::PanelPageOf(QTabWidget* tabs, const QWidget* surface) {
  if (!surface) return -1;
  for (int i = 0; i < tabs->count(); ++i)
    if (PanelPageSurface(tabs, i) == surface) return i;
  return -1;
}

int PanelGadget(int number, int x, int y, int w, int h) {
  const int made = Create(number, GadgetKind::Panel, 0, x, y, w, h, [&](int n, QWidget* parent) {
    auto* tabs = new QTabWidget(parent);
    // Tabs keep their width: a panel narrower than its tabs scrolls them.
    tabs->setUsesScrollButtons(true);
    tabs->setElideMode(Qt::ElideNone);
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [n] { Report(n, EventTypeChange); });
    return tabs;
  });
  if (made >= 0) gui::PushGadgetList(GadgetWidget(made));
  return made;
}

int ContainerGadget(int number, int x, int y, int w, int h, int flags) {
  const int made = Create(number, GadgetKind::Container, flags, x, y, w, h, [&](int, QWidget* parent) {
    auto* frame = new QFrame(parent);
    ApplyBorder(frame, flags);
    return frame;
  });
  if (made >= 0) gui::PushGadgetList(GadgetWidget(made));
  return made;
}

int FrameGadget(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return Create(number, GadgetKind::Frame, flags, x, y, w, h, [&](int, QWidget* parent) -> QWidget* {
    if (!text.isEmpty()) {
      auto* box = new QGroupBox(text, parent);
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      return box;
    }
    auto* line = new QFrame(parent);
    if (w <= 3) line->setFrameShape(QFrame::VLine);
    else if (h <= 3) line->setFrameShape(QFrame::HLine);
    else line->setFrameShape(QFrame::Box);
    line->setFrameShadow(flags & FrameFlat ? QFrame::Plain : QFrame::Sunken);
    return line;
  });
}

int ImageGadget(int number, int x, int y, int w, int h, int image, int flags) {
  const int made = Create(number, GadgetKind::Image, flags, x, y, w, h, [&](int, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ApplyBorder(label, flags);
    return label;
  });
  if (made >= 0) SetGadgetState(made, image);
  return made;
}

int HyperLinkGadget(int number, int x, int y, int w, int h, const QString& text, const QColor& hoverColour, int flags) {
  const int made = Create(number, GadgetKind::HyperLink, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* label = new LinkLabel(n, text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setCursor(Qt::PointingHandCursor);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
  });
  if (auto* rec = gui::FindGadget(made)) rec->hover = hoverColour;
  return made;
}

int ProgressBarGadget(int number, int x, int y, int w, int h, int minimum, int maximum, int flags) {
  const int made = Create(number, GadgetKind::ProgressBar, flags, x, y, w, h, [&](int, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(minimum, maximum);
    bar->setValue(minimum);
    bar->setTextVisible(false);
    if (flags & ProgressVertical) bar->setOrientation(Qt::Vertical);
    return bar;
  });
  if (auto* rec = gui::FindGadget(made)) rec->minimum = minimum, rec->maximum = maximum;
  return made;
}

int DateGadget(int number, int x, int y, int w, int h, int flags) {
  return Create(number, GadgetKind::Date, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* edit = flags & DateTimeTime ? new QDateTimeEdit(QDateTime::currentDateTime(), parent)
                                      : gui::NewDateField(QDateTime::currentDateTime(), parent);
    edit->setDateTimeRange(QDateTime(QDate(1601, 1, 1), QTime(0, 0)),
                           QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)));
    if (flags & DateTimeTime) {
      edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    } else {
      edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
      edit->setCalendarPopup(true);
    }
    edit->setDateTime(QDateTime::currentDateTime());
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [n] { Report(n, EventTypeChange); });
    return edit;
  });
}

int EditorGadget(int number, int x, int y, int w, int h, int flags) {
  return Create(number, GadgetKind::Editor, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(flags & EditorReadOnly);
    edit->setLineWrapMode(flags & EditorWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [n] { Report(n, EventTypeChange); });
    return edit;
  });
}
