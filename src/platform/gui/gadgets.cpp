#include "platform/gui/gadgets.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTabWidget>
#include <QTimer>
#include <QPointer>
#include <QSignalBlocker>
#include <QTreeView>
#include <QTreeWidget>

#include "platform/gui/events.h"
#include "platform/gui/folder_tree.h"
#include "platform/gui/fonts.h"
#include "platform/gui/images.h"
#include "platform/gui/objects.h"
#include "platform/gui/row_list.h"

using gui::GadgetRecord;

namespace {

// States set by the program raise no event: every setter runs inside a quiet scope and every
// signal handler of the layer checks it.
int quietDepth = 0;
struct Quiet {
  Quiet() { ++quietDepth; }
  ~Quiet() { --quietDepth; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

void Report(int gadget, int type) {
  if (quietDepth > 0) return;
  auto* rec = gui::FindGadget(gadget);
  if (rec) PostGadgetEvent(rec->window, gadget, type);
}

// The creation order decides option groups.
struct LastMade {
  QPointer<QWidget> parent;
  GadgetKind kind = GadgetKind::None;
  int group = 0;
};
LastMade lastMade;
int nextOptionGroup = 1;

bool IsList(GadgetKind k) {
  return k == GadgetKind::ListView || k == GadgetKind::ListBox || k == GadgetKind::ListIcon ||
         k == GadgetKind::ExplorerTree;
}

QAbstractItemView* ItemView(GadgetRecord* rec) { return qobject_cast<QAbstractItemView*>(rec->widget.data()); }
QListView* ListOf(GadgetRecord* rec) { return qobject_cast<QListView*>(rec->widget.data()); }
RowDelegate* DelegateOf(GadgetRecord* rec) {
  auto* v = ListOf(rec);
  return v ? static_cast<RowDelegate*>(v->itemDelegate()) : nullptr;
}

// An owner-drawn list shows only its chosen rows: a single-choice one reached by the keyboard
// with none chosen gets its current row (else its first) chosen, so that the user sees where
// the keys act and the commands on the chosen row find it.
void ShowKeyboardRow(GadgetRecord* rec, Qt::FocusReason reason) {
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
  QAbstractItemView* view = ItemView(rec);
  if (!view || view->selectionMode() != QAbstractItemView::SingleSelection || !view->model()) return;
  if (rec->rows) rec->rows->Flush();
  if (view->selectionModel()->hasSelection() || view->model()->rowCount() == 0) return;
  const QModelIndex current = view->currentIndex();
  const QModelIndex row = current.isValid() ? current : view->model()->index(0, 0);
  Quiet quiet;
  view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(row);
}

// Clicks, focus, drops and link hovering of one gadget.
class GadgetFilter : public QObject {
 public:
  explicit GadgetFilter(int gadget, QObject* parent) : QObject(parent), gadget_(gadget) {}
  bool mouseDown = false;
  bool rightClicks = false;
  bool drops = false;
  bool returnKey = false;

  bool eventFilter(QObject*, QEvent* event) override {
    GadgetRecord* rec = gui::FindGadget(gadget_);
    if (!rec) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        mouseDown = true;
        break;
      case QEvent::MouseButtonRelease: {
        mouseDown = false;
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton && (rightClicks || IsList(rec->kind)))
          Report(gadget_, EventTypeRightClick);
        else if (me->button() == Qt::LeftButton && (IsList(rec->kind) || rec->kind == GadgetKind::Image ||
                                                     rec->kind == GadgetKind::HyperLink))
          Report(gadget_, EventTypeLeftClick);
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        mouseDown = true;
        if (me->button() == Qt::LeftButton) Report(gadget_, EventTypeLeftDoubleClick);
        else if (me->button() == Qt::RightButton) Report(gadget_, EventTypeRightDoubleClick);
        break;
      }
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        const auto mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (IsList(rec->kind) && ((ke->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                                  (ke->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
          Report(gadget_, EventTypeContextKey);
          return true;
        }
        if (returnKey && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
          Report(gadget_, EventTypeLeftDoubleClick);
          return true;
        }
        break;
      }
      case QEvent::ContextMenu:
        // The keyboard's own way to the menu is the key above; the toolkit's second report of it
        // is not passed on.
        if (IsList(rec->kind) && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) return true;
        break;
      case QEvent::FocusIn:
        if (rec->kind == GadgetKind::String || rec->kind == GadgetKind::Editor) Report(gadget_, EventTypeFocus);
        if (rec->kind == GadgetKind::ListBox) ShowKeyboardRow(rec, static_cast<QFocusEvent*>(event)->reason());
        break;
      case QEvent::FocusOut:
        if (rec->kind == GadgetKind::String || rec->kind == GadgetKind::Editor) Report(gadget_, EventTypeLostFocus);
        break;
      case QEvent::Enter:
      case QEvent::Leave:
        if (rec->kind == GadgetKind::HyperLink) {
          const bool over = event->type() == QEvent::Enter;
          QWidget* w = rec->widget;
          QPalette pal = w->palette();
          const QColor normal = rec->front.isValid() ? rec->front : QApplication::palette().color(QPalette::WindowText);
          pal.setColor(QPalette::WindowText, over && rec->hover.isValid() ? rec->hover : normal);
          w->setPalette(pal);
          QFont f = w->font();
          f.setUnderline(over);
          w->setFont(f);
        }
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
        if (drops) {
          auto* de = static_cast<QDropEvent*>(event);
          if (gui::DroppedFiles(de->mimeData()).isEmpty()) return false;
          de->acceptProposedAction();
          return true;
        }
        break;
      case QEvent::Drop:
        if (drops) {
          auto* de = static_cast<QDropEvent*>(event);
          const QStringList files = gui::DroppedFiles(de->mimeData());
          if (files.isEmpty()) return false;
          de->acceptProposedAction();
          PostDropEvent(EventKindGadgetDrop, rec->window, gadget_, files);
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  int gadget_;
};

GadgetFilter* FilterOf(GadgetRecord* rec) {
  return rec && rec->filter ? static_cast<GadgetFilter*>(rec->filter.data()) : nullptr;
}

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

void UncheckGroupMates(GadgetRecord* rec) {
  if (rec->optionGroup == 0) return;
  for (auto& [n, other] : gui::Gadgets())
    if (n != rec->number && other.optionGroup == rec->optionGroup && other.widget)
      static_cast<QRadioButton*>(other.widget.data())->setChecked(false);
}

void OptionButton::nextCheckState() {
  setChecked(true);
  if (auto* rec = gui::FindGadget(gadget_)) UncheckGroupMates(rec);
}

// Breaks a button caption into lines that fit its width.
QString WrapToWidth(const QString& text, const QFont& font, int width) {
  if (text.contains(QLatin1Char('\n'))) return text;
  const QFontMetrics fm(font);
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString out, line;
  for (const QString& w : words) {
    const QString candidate = line.isEmpty() ? w : line + QLatin1Char(' ') + w;
    if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width - 8) {
      out += line + QLatin1Char('\n');
      line = w;
    } else {
      line = candidate;
    }
  }
  return out + line;
}

QPixmap PixmapOf(int image) {
  QImage* img = ImageObject(image);
  return img ? QPixmap::fromImage(*img) : QPixmap();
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
  auto* filter = new GadgetFilter(number, widget);
  rec.filter = filter;
  widget->installEventFilter(filter);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(filter);
  if (kind == GadgetKind::Option) {
    rec.optionGroup = lastMade.parent == parent && lastMade.kind == GadgetKind::Option ? lastMade.group
                                                                                      : nextOptionGroup++;
  }
  lastMade = {parent, kind, rec.optionGroup};
  widget->show();
  return number;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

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
    button->setText(flags & ButtonMultiLine ? WrapToWidth(text, GadgetFont(), w) : text);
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

namespace {
// A spin field takes any whole number as typed and holds its value within the range, so a
// program rule can see what was typed before it corrects it.
class TypedSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // Shows the current value as the field's text.
  void ShowValue() { lineEdit()->setText(textFromValue(value())); }
  QLineEdit* Editor() const { return lineEdit(); }

 protected:
  QValidator::State validate(QString& input, int&) const override {
    static const QRegularExpression whole(QStringLiteral("-?[0-9]+"));
    if (input.isEmpty() || input == QLatin1String("-")) return QValidator::Intermediate;
    return whole.match(input).hasMatch() && whole.match(input).capturedLength() == input.size() ? QValidator::Acceptable
                                                                                           : QValidator::Invalid;
  }
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return minimum();
    return int(std::clamp<qlonglong>(v, minimum(), maximum()));
  }
};
}  // namespace

int SpinGadget(int number, int x, int y, int w, int h, int minimum, int maximum, int flags) {
  const int made = Create(number, GadgetKind::Spin, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* spin = new TypedSpinBox(parent);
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
      auto* filter = rec ? FilterOf(rec) : nullptr;
      if (filter && filter->mouseDown) return;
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

int PanelGadget(int number, int x, int y, int w, int h) {
  const int made = Create(number, GadgetKind::Panel, 0, x, y, w, h, [&](int n, QWidget* parent) {
    auto* tabs = new QTabWidget(parent);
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
  const int made = Create(number, GadgetKind::HyperLink, flags, x, y, w, h, [&](int, QWidget* parent) {
    auto* label = new QLabel(text, parent);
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

namespace {

// A date field that takes a typed date as typed. The toolkit's field edits one part at a time
// and quietly keeps the old day where typed digits do not fit the part the cursor is in, so a
// filter could run on a date nobody typed. Here digits and separators typed into the field
// start a date of their own, read whole as day.month.year once the field is left or Return
// is pressed; a date that does not exist is refused visibly (the field keeps it in red and
// keeps the focus; left by the mouse, the date before comes back). Entering the field selects
// its whole text. Arrows, the calendar and the wheel work as before.
class DateField : public QDateTimeEdit {
 public:
  using QDateTimeEdit::QDateTimeEdit;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress && typing_) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !Commit()) return true;
    }
    return QDateTimeEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool typedChar = plain && text.size() == 1 && (text[0].isDigit() || QStringLiteral("./-,").contains(text[0]));
    if (typedChar) {
      if (!typing_) {
        typing_ = true;
        typed_.clear();
        // The field's own checker would put its reading of a half-typed date in its place.
        checker_ = lineEdit()->validator();
        lineEdit()->setValidator(nullptr);
      }
      if (typed_.size() < 10) typed_ += text[0];
      Show();
      return;
    }
    if (typing_ && (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)) {
      typed_.chop(1);
      Show();
      return;
    }
    if (typing_ && e->key() == Qt::Key_Escape) {
      Cancel();
      return;
    }
    if (typing_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      if (!Commit()) return;
    } else if (typing_ && !Commit()) {
      return;  // an arrow or another key on a refused date: the date is typed again first
    }
    QDateTimeEdit::keyPressEvent(e);
  }
  // Tab leaves the field: its parts are not stops of their own, the whole date is typed at once.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void focusInEvent(QFocusEvent* e) override {
    QDateTimeEdit::focusInEvent(e);
    // The whole text, so that typing replaces it; after a click once the click has placed the
    // cursor.
    if (e->reason() == Qt::MouseFocusReason) QTimer::singleShot(0, this, [this] { if (hasFocus()) selectAll(); });
    else selectAll();
  }
  void focusOutEvent(QFocusEvent* e) override {
    if (typing_ && !Commit()) Cancel();
    QDateTimeEdit::focusOutEvent(e);
  }

 private:
  // The typed date read whole; false (shown in red, the cursor at its end) when no such date is
  // in the field's range. An empty entry gives the date before back.
  bool Commit() {
    if (typed_.isEmpty()) {
      Cancel();
      return true;
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})[./,-](\\d{1,2})[./,-](\\d{4})$"));
    const QRegularExpressionMatch m = form.match(typed_);
    const QDate date = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!date.isValid() || date < minimumDate() || date > maximumDate()) {
      SetRed(true);
      lineEdit()->deselect();
      lineEdit()->setCursorPosition(int(typed_.size()));
      return false;
    }
    EndTyping();
    setDate(date);
    lineEdit()->setText(textFromDateTime(dateTime()));
    selectAll();
    return true;
  }
  void EndTyping() {
    typing_ = false;
    typed_.clear();
    SetRed(false);
    if (checker_) lineEdit()->setValidator(checker_);
  }
  void Cancel() {
    EndTyping();
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(textFromDateTime(dateTime()));
    selectAll();
  }
  void Show() {
    SetRed(false);
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(typed_);
    lineEdit()->setCursorPosition(int(typed_.size()));
  }
  void SetRed(bool red) {
    QPalette p = lineEdit()->palette();
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : palette().color(QPalette::Text));
    lineEdit()->setPalette(p);
  }

  bool typing_ = false;
  QString typed_;
  QPointer<const QValidator> checker_;
};

}  // namespace

int DateGadget(int number, int x, int y, int w, int h, int flags) {
  return Create(number, GadgetKind::Date, flags, x, y, w, h, [&](int n, QWidget* parent) {
    auto* edit = flags & DateTimeTime ? new QDateTimeEdit(QDateTime::currentDateTime(), parent)
                                      : new DateField(QDateTime::currentDateTime(), parent);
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

// ---------------------------------------------------------------------------------------------
// Common operations

bool IsGadget(int gadget) { return gui::FindGadget(gadget) != nullptr; }
GadgetKind GadgetType(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->kind : GadgetKind::None;
}
int GadgetWindow(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->window : -1;
}
QWidget* GadgetWidget(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->widget.data() : nullptr;
}

void FreeGadget(int gadget) {
  auto it = gui::Gadgets().find(gadget);
  if (it == gui::Gadgets().end()) return;
  QPointer<QWidget> widget = it->second.widget;
  gui::Gadgets().erase(it);
  delete widget.data();
  // Gadgets inside a freed container went with it.
  for (auto i = gui::Gadgets().begin(); i != gui::Gadgets().end();)
    i = i->second.widget ? std::next(i) : gui::Gadgets().erase(i);
}

int GadgetX(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->x() : 0; }
int GadgetY(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->y() : 0; }
int GadgetWidth(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->width() : 0; }
int GadgetHeight(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->height() : 0; }

void ResizeGadget(int gadget, int x, int y, int w, int h) {
  QWidget* widget = GadgetWidget(gadget);
  if (!widget) return;
  const QRect g = widget->geometry();
  widget->setGeometry(x == IgnoreValue ? g.x() : x, y == IgnoreValue ? g.y() : y,
                      w == IgnoreValue ? g.width() : w, h == IgnoreValue ? g.height() : h);
}

void HideGadget(int gadget, bool hide) {
  if (QWidget* w = GadgetWidget(gadget)) w->setVisible(!hide);
}
bool IsGadgetHidden(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  return !w || w->isHidden();
}
void DisableGadget(int gadget, bool disable) {
  if (QWidget* w = GadgetWidget(gadget)) w->setEnabled(!disable);
}
bool IsGadgetDisabled(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  return !w || !w->isEnabled();
}
void SetActiveGadget(int gadget) {
  Quiet quiet;
  if (QWidget* w = GadgetWidget(gadget)) w->setFocus(Qt::OtherFocusReason);
}
int GetActiveGadget() {
  auto* rec = gui::GadgetOfWidget(QApplication::focusWidget());
  return rec ? rec->number : -1;
}
void GadgetToolTip(int gadget, const QString& text) {
  if (QWidget* w = GadgetWidget(gadget)) w->setToolTip(text);
}
QString GetGadgetToolTip(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  return w ? w->toolTip() : QString();
}

void SetGadgetFont(int gadget, int font) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  rec->font = font;
  const QFont f = FontObject(font);
  if (rec->kind == GadgetKind::Panel) static_cast<QTabWidget*>(rec->widget.data())->tabBar()->setFont(f);
  else rec->widget->setFont(f);
  if (rec->kind == GadgetKind::ListBox || rec->kind == GadgetKind::ListView) ListOf(rec)->doItemsLayout();
}
int GetGadgetFont(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->font : -1;
}

void RefreshGadgetFonts() {
  for (auto& [number, rec] : gui::Gadgets()) {
    if (!rec.widget) continue;
    if (rec.font >= 0) {
      SetGadgetFont(number, rec.font);
      continue;
    }
    rec.widget->setFont(GadgetFont());
    if (rec.kind == GadgetKind::ListBox || rec.kind == GadgetKind::ListView) ListOf(&rec)->doItemsLayout();
  }
}

int GadgetTextShortfall(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || !rec->widget) return 0;
  QWidget* w = rec->widget;
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return 0;
    const QRect room = label->contentsRect();
    // Every word within the width, and the lines the text takes within the height (a line cut
    // by its descent still reads).
    int lacking = 0;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : label->text().split(blanks, Qt::SkipEmptyParts))
      lacking = std::max(lacking, fm.horizontalAdvance(word) - room.width());
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
    return std::max({lacking, needed.height() - room.height() - fm.descent(), 0});
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (combo->isEditable()) return 0;
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    int lacking = 0;
    for (int i = 0; i < combo->count(); ++i) {
      const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
      lacking = std::max(lacking, fm.horizontalAdvance(combo->itemText(i)) + icon + 2 - field.width());
    }
    return lacking;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (button->text().isEmpty()) return 0;
    int textWidth = 0;
    for (const QString& line : button->text().split(u'\n')) textWidth = std::max(textWidth, fm.horizontalAdvance(line));
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
      const auto element = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
      return std::max(0, textWidth - button->style()->subElementRect(element, &opt, button).width());
    }
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, button);
    return std::max(0, textWidth + icon + margin - button->width());
  }
  return 0;
}

void SetGadgetColor(int gadget, int kind, const QColor& colour) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  QWidget* w = rec->widget;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
  QPalette pal = w->palette();
  if (kind == FrontColour) {
    rec->front = colour;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) pal.setColor(role, colour);
  } else if (kind == BackColour) {
    rec->back = colour;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, colour);
    w->setAutoFillBackground(true);
  } else if (kind == HoverColour) {
    rec->hover = colour;
    return;
  } else {
    return;
  }
  w->setPalette(pal);
  if (w != rec->widget) rec->widget->setPalette(pal);
}

QColor GetGadgetColor(int gadget, int kind) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return {};
  if (kind == FrontColour) return rec->front.isValid() ? rec->front : rec->widget->palette().color(QPalette::WindowText);
  if (kind == BackColour) return rec->back.isValid() ? rec->back : rec->widget->palette().color(QPalette::Window);
  if (kind == HoverColour) return rec->hover;
  return {};
}

void GadgetToBottom(int gadget) {
  if (QWidget* w = GadgetWidget(gadget)) w->lower();
}
void GadgetToTop(int gadget) {
  if (QWidget* w = GadgetWidget(gadget)) w->raise();
}

void SetGadgetRedraw(int gadget, bool on) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  rec->widget->setUpdatesEnabled(on);
  if (on) RedrawGadget(gadget);
}

void RedrawGadget(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  if (rec->rows) rec->rows->Flush();
  rec->widget->update();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->update();
}

bool OpenGadgetList(int gadget, int page) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return false;
  if (rec->kind == GadgetKind::Container) {
    gui::PushGadgetList(rec->widget);
    return true;
  }
  if (rec->kind != GadgetKind::Panel) return false;
  auto* tabs = static_cast<QTabWidget*>(rec->widget.data());
  if (page < 0) page = tabs->count() - 1;
  if (page < 0 || page >= tabs->count()) return false;
  gui::PushGadgetList(tabs->widget(page));
  return true;
}

// ---------------------------------------------------------------------------------------------
// State and text

namespace {
int ListState(GadgetRecord* rec) {
  QAbstractItemView* view = ItemView(rec);
  if (rec->rows) rec->rows->Flush();
  const QModelIndex current = view->currentIndex();
  if (current.isValid() && view->selectionModel()->isSelected(current)) return current.row();
  const QModelIndexList selected = view->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void SetListState(GadgetRecord* rec, int state) {
  QAbstractItemView* view = ItemView(rec);
  if (rec->rows) rec->rows->Flush();
  const QModelIndex index = view->model()->index(state, 0);
  if (!index.isValid()) {
    view->selectionModel()->clear();
    return;
  }
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index);
}

QTreeWidgetItem* IconItem(GadgetRecord* rec, int item) {
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  return item >= 0 && item < tree->topLevelItemCount() ? tree->topLevelItem(item) : nullptr;
}

QString ExplorerPath(GadgetRecord* rec) {
  const QString path = FolderTreePath(static_cast<QTreeView*>(rec->widget.data()));
  return path.isEmpty() ? rec->text : path;
}
}  // namespace

int GetGadgetState(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::CheckBox:
    case GadgetKind::Option:
    case GadgetKind::Button:
    case GadgetKind::ButtonImage:
      return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->currentIndex();
    case GadgetKind::Spin: return static_cast<QSpinBox*>(w)->value();
    case GadgetKind::ProgressBar: return static_cast<QProgressBar*>(w)->value();
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->currentIndex();
    case GadgetKind::Image: return rec->image;
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon:
      return ListState(rec);
    case GadgetKind::ExplorerTree: return FolderTreeHasChoice(static_cast<QTreeView*>(w)) ? 1 : 0;
    default: return 0;
  }
}

void SetGadgetState(int gadget, int state) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::CheckBox:
    case GadgetKind::Button:
    case GadgetKind::ButtonImage:
      static_cast<QAbstractButton*>(w)->setChecked(state != 0);
      break;
    case GadgetKind::Option:
      static_cast<QAbstractButton*>(w)->setChecked(state != 0);
      if (state) UncheckGroupMates(rec);
      break;
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      combo->setCurrentIndex(state >= 0 && state < combo->count() ? state : -1);
      break;
    }
    case GadgetKind::Spin: static_cast<QSpinBox*>(w)->setValue(state); break;
    case GadgetKind::ProgressBar: {
      // A value beyond the range shows the bar's end, as a progress bar is expected to.
      auto* bar = static_cast<QProgressBar*>(w);
      bar->setValue(std::clamp(state, bar->minimum(), bar->maximum()));
      break;
    }
    case GadgetKind::Panel: static_cast<QTabWidget*>(w)->setCurrentIndex(state); break;
    case GadgetKind::Image: {
      rec->image = state;
      auto* label = static_cast<QLabel*>(w);
      const QPixmap pm = PixmapOf(state);
      if (pm.isNull()) label->clear();
      else label->setPixmap(pm);
      break;
    }
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon:
      SetListState(rec, state);
      break;
    default:
      break;
  }
}

QString GetGadgetText(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return {};
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::Text:
    case GadgetKind::HyperLink:
      return static_cast<QLabel*>(w)->text();
    case GadgetKind::String: return static_cast<QLineEdit*>(w)->text();
    case GadgetKind::Button:
    case GadgetKind::CheckBox:
    case GadgetKind::Option: {
      QString text = static_cast<QAbstractButton*>(w)->text();
      if (rec->kind == GadgetKind::Button && (rec->flags & ButtonMultiLine)) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      return text;
    }
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->currentText();
    case GadgetKind::Spin: return static_cast<QSpinBox*>(w)->text();
    case GadgetKind::Frame: {
      auto* box = qobject_cast<QGroupBox*>(w);
      return box ? box->title() : QString();
    }
    case GadgetKind::Date: return static_cast<QDateTimeEdit*>(w)->text();
    case GadgetKind::Editor: return static_cast<QPlainTextEdit*>(w)->toPlainText();
    case GadgetKind::ExplorerTree: return ExplorerPath(rec);
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon: {
      const int row = ListState(rec);
      return row < 0 ? QString() : GetGadgetItemText(gadget, row);
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      return tabs->tabText(tabs->currentIndex());
    }
    default: return {};
  }
}

void SetGadgetText(int gadget, const QString& text) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::Text:
    case GadgetKind::HyperLink:
      static_cast<QLabel*>(w)->setText(text);
      break;
    case GadgetKind::String: static_cast<QLineEdit*>(w)->setText(text); break;
    case GadgetKind::Button:
      static_cast<QPushButton*>(w)->setText(rec->flags & ButtonMultiLine ? WrapToWidth(text, w->font(), w->width()) : text);
      break;
    case GadgetKind::CheckBox:
    case GadgetKind::Option:
      static_cast<QAbstractButton*>(w)->setText(text);
      break;
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      if (combo->isEditable()) combo->setEditText(text);
      else combo->setCurrentIndex(combo->findText(text));
      break;
    }
    case GadgetKind::Spin: {
      auto* spin = static_cast<TypedSpinBox*>(w);
      bool ok = false;
      const int v = text.trimmed().toInt(&ok);
      if (ok) {
        spin->setValue(v);
        spin->ShowValue();
      }
      break;
    }
    case GadgetKind::Frame:
      if (auto* box = qobject_cast<QGroupBox*>(w)) box->setTitle(text);
      break;
    case GadgetKind::Editor: static_cast<QPlainTextEdit*>(w)->setPlainText(text); break;
    case GadgetKind::ExplorerTree: {
      // A pattern after the folder ("*.*") asks for the tree to be read again.
      QString path = text;
      const qsizetype star = path.indexOf(QLatin1Char('*'));
      if (star >= 0) path = path.left(star);
      if (path.isEmpty()) path = ExplorerPath(rec);
      rec->text = path;
      SetFolderTreePath(static_cast<QTreeView*>(w), path, star >= 0);
      break;
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      tabs->setTabText(tabs->currentIndex(), text);
      break;
    }
    default:
      break;
  }
}

int GetGadgetAttribute(int gadget, int attribute) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (attribute) {
    case AttrMinimum: return rec->minimum;
    case AttrMaximum: return rec->maximum;
    case AttrMarquee: return rec->marquee ? 1 : 0;
    case AttrImage: return rec->image;
    case AttrMaxLength: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      return edit ? edit->maxLength() : 0;
    }
    case AttrTabWidth:
    case AttrTabHeight: return w->property(attribute == AttrTabWidth ? "tabWidth" : "tabHeight").toInt();
    default: break;
  }
  auto* list = ListOf(rec);
  auto* delegate = DelegateOf(rec);
  if (!list) {
    if (attribute == AttrItemHeight && rec->kind == GadgetKind::ListIcon)
      return static_cast<QTreeWidget*>(w)->sizeHintForRow(0);
    return 0;
  }
  if (rec->rows && rec->rows->Flush()) list->doItemsLayout();
  switch (attribute) {
    case AttrItemHeight: return delegate->RowHeight();
    case AttrHorizontalExtent: return delegate->Extent();
    case AttrTopIndex: return list->verticalScrollBar()->value();
    case AttrHScroll: return list->horizontalScrollBar()->value();
    case AttrVisibleRows: return list->viewport()->height() / std::max(1, delegate->RowHeight());
    default: return 0;
  }
}

void SetGadgetAttribute(int gadget, int attribute, int value) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (attribute) {
    case AttrMinimum:
    case AttrMaximum:
      (attribute == AttrMinimum ? rec->minimum : rec->maximum) = value;
      if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setRange(rec->minimum, rec->maximum);
      if (auto* bar = qobject_cast<QProgressBar*>(w); bar && !rec->marquee) bar->setRange(rec->minimum, rec->maximum);
      return;
    case AttrMarquee:
      if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        rec->marquee = value != 0;
        if (rec->marquee) bar->setRange(0, 0);
        else bar->setRange(rec->minimum, rec->maximum), bar->setValue(rec->minimum);
      }
      return;
    case AttrImage:
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        rec->image = value;
        const QPixmap pm = PixmapOf(value);
        button->setIcon(QIcon(pm));
        button->setIconSize(pm.size());
      }
      return;
    case AttrMaxLength:
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setMaxLength(value > 0 ? value : 32767);
      return;
    case AttrTabWidth:
    case AttrTabHeight:
      if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        tabs->setProperty(attribute == AttrTabWidth ? "tabWidth" : "tabHeight", value);
        QString sheet = QStringLiteral("QTabBar::tab {");
        if (int tw = tabs->property("tabWidth").toInt(); tw > 0) sheet += QStringLiteral(" width: %1px;").arg(tw);
        if (int th = tabs->property("tabHeight").toInt(); th > 0) sheet += QStringLiteral(" height: %1px;").arg(th);
        tabs->tabBar()->setStyleSheet(sheet + QStringLiteral(" }"));
      }
      return;
    default:
      break;
  }
  auto* list = ListOf(rec);
  auto* delegate = DelegateOf(rec);
  if (!list) return;
  if (rec->rows) rec->rows->Flush();
  switch (attribute) {
    case AttrItemHeight:
      delegate->SetRowHeight(value);
      list->setUniformItemSizes(false);  // drops the cached row size
      list->setUniformItemSizes(true);
      list->doItemsLayout();
      break;
    case AttrHorizontalExtent:
      delegate->SetExtent(value);
      list->setUniformItemSizes(false);
      list->setUniformItemSizes(true);
      list->doItemsLayout();
      break;
    case AttrTopIndex:
      // A row that does not exist leaves the list where it is.
      if (value >= 0 && value < rec->rows->Count()) {
        list->doItemsLayout();
        list->verticalScrollBar()->setValue(std::min(value, list->verticalScrollBar()->maximum()));
      }
      break;
    case AttrHScroll: list->horizontalScrollBar()->setValue(value); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Items

int AddGadgetItem(int gadget, int position, const QString& text, int image) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return -1;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return rec->rows->Add(position, text);
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      const int before = combo->currentIndex();
      if (position < 0 || position > combo->count()) position = combo->count();
      const QPixmap pm = PixmapOf(image);
      if (pm.isNull()) combo->insertItem(position, text);
      else combo->insertItem(position, QIcon(pm), text);
      if (!pm.isNull()) combo->setIconSize(pm.size());
      // Adding items never chooses one.
      if (before < 0) combo->setCurrentIndex(-1);
      return position;
    }
    case GadgetKind::ListIcon: {
      auto* tree = static_cast<QTreeWidget*>(w);
      auto* item = new QTreeWidgetItem(text.split(QLatin1Char('\n')));
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      if (rec->flags & ListIconCheckBoxes) item->setCheckState(0, Qt::Unchecked);
      if (const QPixmap pm = PixmapOf(image); !pm.isNull()) item->setIcon(0, QIcon(pm));
      if (position < 0 || position > tree->topLevelItemCount()) position = tree->topLevelItemCount();
      tree->insertTopLevelItem(position, item);
      return position;
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      auto* page = new QWidget();
      page->setFont(GadgetFont());
      if (position < 0 || position > tabs->count()) position = tabs->count();
      const QPixmap pm = PixmapOf(image);
      tabs->insertTab(position, page, pm.isNull() ? QIcon() : QIcon(pm), text);
      // Following gadgets go onto the new page when the panel's list is the open one.
      QWidget* top = gui::CurrentGadgetParent();
      if (top == tabs || (top && top->parentWidget() && top->parentWidget()->parentWidget() == tabs))
        gui::SetTopGadgetList(page);
      return position;
    }
    default:
      return -1;
  }
}

void RemoveGadgetItem(int gadget, int position) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      rec->rows->Remove(position);
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->removeItem(position); break;
    case GadgetKind::ListIcon:
      if (auto* item = IconItem(rec, position)) delete item;
      break;
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      if (QWidget* page = tabs->widget(position)) {
        tabs->removeTab(position);
        delete page;
        for (auto i = gui::Gadgets().begin(); i != gui::Gadgets().end();)
          i = i->second.widget ? std::next(i) : gui::Gadgets().erase(i);
      }
      break;
    }
    default:
      break;
  }
}

void ClearGadgetItems(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      rec->rows->Clear();
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->clear(); break;
    case GadgetKind::ListIcon: static_cast<QTreeWidget*>(w)->clear(); break;
    case GadgetKind::Editor: static_cast<QPlainTextEdit*>(w)->clear(); break;
    case GadgetKind::Panel:
      while (CountGadgetItems(gadget) > 0) RemoveGadgetItem(gadget, 0);
      break;
    default:
      break;
  }
}

int CountGadgetItems(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return rec->rows->Count();
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->count();
    case GadgetKind::ListIcon: return static_cast<QTreeWidget*>(w)->topLevelItemCount();
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->count();
    case GadgetKind::Editor: return static_cast<QPlainTextEdit*>(w)->blockCount();
    default: return 0;
  }
}

QString GetGadgetItemText(int gadget, int item, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return {};
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return item < rec->rows->Count() ? rec->rows->Text(item) : QString();
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->itemText(item);
    case GadgetKind::ListIcon: {
      auto* it = IconItem(rec, item);
      return it ? it->text(column) : QString();
    }
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->tabText(item);
    case GadgetKind::Editor: {
      auto block = static_cast<QPlainTextEdit*>(w)->document()->findBlockByNumber(item);
      return block.isValid() ? block.text() : QString();
    }
    default: return {};
  }
}

void SetGadgetItemText(int gadget, int item, const QString& text, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      if (item < rec->rows->Count()) rec->rows->SetText(item, text);
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->setItemText(item, text); break;
    case GadgetKind::ListIcon:
      if (auto* it = IconItem(rec, item)) {
        if (column >= it->columnCount() && column >= static_cast<QTreeWidget*>(w)->columnCount()) break;
        it->setText(column, text);
      }
      break;
    case GadgetKind::Panel: static_cast<QTabWidget*>(w)->setTabText(item, text); break;
    default:
      break;
  }
}

std::intptr_t GetGadgetItemData(int gadget, int item) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return item < rec->rows->Count() ? rec->rows->Data(item) : 0;
    case GadgetKind::ComboBox:
      return std::intptr_t(static_cast<QComboBox*>(w)->itemData(item).toLongLong());
    case GadgetKind::ListIcon: {
      auto* it = IconItem(rec, item);
      return it ? std::intptr_t(it->data(0, Qt::UserRole).toLongLong()) : 0;
    }
    case GadgetKind::Panel:
      return std::intptr_t(static_cast<QTabWidget*>(w)->tabBar()->tabData(item).toLongLong());
    default: return 0;
  }
}

void SetGadgetItemData(int gadget, int item, std::intptr_t data) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      if (item < rec->rows->Count()) rec->rows->SetData(item, data);
      break;
    case GadgetKind::ComboBox:
      static_cast<QComboBox*>(w)->setItemData(item, qlonglong(data));
      break;
    case GadgetKind::ListIcon:
      if (auto* it = IconItem(rec, item)) it->setData(0, Qt::UserRole, qlonglong(data));
      break;
    case GadgetKind::Panel:
      static_cast<QTabWidget*>(w)->tabBar()->setTabData(item, qlonglong(data));
      break;
    default:
      break;
  }
}

int GetGadgetItemState(int gadget, int item) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return 0;
  if (rec->kind == GadgetKind::ListIcon) {
    auto* it = IconItem(rec, item);
    if (!it) return 0;
    int state = it->isSelected() ? ItemSelected : 0;
    if ((rec->flags & ListIconCheckBoxes) && it->checkState(0) == Qt::Checked) state |= ItemChecked;
    return state;
  }
  if (rec->rows) {
    rec->rows->Flush();
    const QModelIndex index = ListOf(rec)->model()->index(item, 0);
    return index.isValid() && ListOf(rec)->selectionModel()->isSelected(index) ? ItemSelected : 0;
  }
  if (rec->kind == GadgetKind::ComboBox) return GetGadgetState(gadget) == item ? ItemSelected : 0;
  return 0;
}

void SetGadgetItemState(int gadget, int item, int state) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  if (rec->kind == GadgetKind::ListIcon) {
    auto* it = IconItem(rec, item);
    if (!it) return;
    it->setSelected(state & ItemSelected);
    if (rec->flags & ListIconCheckBoxes) it->setCheckState(0, state & ItemChecked ? Qt::Checked : Qt::Unchecked);
    return;
  }
  if (rec->rows) {
    rec->rows->Flush();
    const QModelIndex index = ListOf(rec)->model()->index(item, 0);
    if (!index.isValid()) return;
    ListOf(rec)->selectionModel()->select(index, state & ItemSelected ? QItemSelectionModel::Select
                                                                      : QItemSelectionModel::Deselect);
    return;
  }
  if (rec->kind == GadgetKind::ComboBox && (state & ItemSelected)) SetGadgetState(gadget, item);
}

void SetGadgetItemImage(int gadget, int item, int image) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  const QIcon icon(PixmapOf(image));
  if (rec->kind == GadgetKind::ComboBox) static_cast<QComboBox*>(rec->widget.data())->setItemIcon(item, icon);
  else if (rec->kind == GadgetKind::Panel) static_cast<QTabWidget*>(rec->widget.data())->setTabIcon(item, icon);
  else if (auto* it = rec->kind == GadgetKind::ListIcon ? IconItem(rec, item) : nullptr) it->setIcon(0, icon);
}

void ReserveGadgetItems(int gadget, int rows) {
  auto* rec = gui::FindGadget(gadget);
  if (rec && rec->rows) rec->rows->Reserve(rows);
}

int AddGadgetColumn(int gadget, int position, const QString& title, int width) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return -1;
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  const int count = tree->columnCount();
  if (position < 0 || position > count) position = count;
  QTreeWidgetItem* header = tree->headerItem();
  tree->setColumnCount(count + 1);
  // Shift titles and cells right of the new column.
  for (int c = count; c > position; --c) {
    header->setText(c, header->text(c - 1));
    tree->setColumnWidth(c, tree->columnWidth(c - 1));
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
      tree->topLevelItem(r)->setText(c, tree->topLevelItem(r)->text(c - 1));
  }
  header->setText(position, title);
  for (int r = 0; r < tree->topLevelItemCount() && position < count; ++r) tree->topLevelItem(r)->setText(position, QString());
  tree->setColumnWidth(position, width);
  return position;
}

void RemoveGadgetColumn(int gadget, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return;
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  const int count = tree->columnCount();
  if (column < 0 || column >= count || count == 1) return;
  QTreeWidgetItem* header = tree->headerItem();
  for (int c = column; c < count - 1; ++c) {
    header->setText(c, header->text(c + 1));
    tree->setColumnWidth(c, tree->columnWidth(c + 1));
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
      tree->topLevelItem(r)->setText(c, tree->topLevelItem(r)->text(c + 1));
  }
  tree->setColumnCount(count - 1);
}

int CountGadgetColumns(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::ListIcon ? static_cast<QTreeWidget*>(rec->widget.data())->columnCount() : 0;
}

int GetGadgetColumnWidth(int gadget, int column) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::ListIcon ? static_cast<QTreeWidget*>(rec->widget.data())->columnWidth(column) : 0;
}

void SetGadgetColumnWidth(int gadget, int column, int width) {
  auto* rec = gui::FindGadget(gadget);
  if (rec && rec->kind == GadgetKind::ListIcon) static_cast<QTreeWidget*>(rec->widget.data())->setColumnWidth(column, width);
}

void SetListDrawCallback(int gadget, ListDrawCallback callback) {
  auto* rec = gui::FindGadget(gadget);
  if (auto* delegate = rec ? DelegateOf(rec) : nullptr) {
    delegate->draw = std::move(callback);
    delegate->ownerDraw = true;
    rec->widget->update();
  }
}

QDateTime GetGadgetDateTime(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::Date ? static_cast<QDateTimeEdit*>(rec->widget.data())->dateTime() : QDateTime();
}

bool SetGadgetDateTime(int gadget, const QDateTime& value) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::Date || !value.isValid()) return false;
  if (value.date().year() < 1601 || value.date().year() > 9999) return false;
  Quiet quiet;
  static_cast<QDateTimeEdit*>(rec->widget.data())->setDateTime(value);
  return true;
}

void EnableGadgetDrop(int gadget, bool on) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  if (auto* filter = FilterOf(rec)) filter->drops = on;
  rec->widget->setAcceptDrops(on);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->setAcceptDrops(on);
}

void ReportGadgetRightClicks(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (auto* filter = FilterOf(rec)) filter->rightClicks = true;
}

void ReportGadgetReturnKey(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (auto* filter = FilterOf(rec)) filter->returnKey = true;
}
