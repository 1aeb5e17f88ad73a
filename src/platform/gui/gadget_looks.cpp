// Fonts and colours of gadgets, and how much room a gadget's text lacks to be shown whole.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "platform/gui/fonts.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"

using gui::ListOf;

// Keeps the font number in the record so RefreshGadgetFonts can apply it again. A panel takes the
// font on its tab bar only, so the gadgets on its pages keep their own fonts.
void SetGadgetFont(int gadget, int font) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  rec->font = font;
  const QFont f = FontObject(font);
  if (rec->kind == GadgetKind::Panel) static_cast<QTabWidget*>(rec->widget.data())->tabBar()->setFont(f);
  else rec->widget->setFont(f);
  // Row lists use uniform item sizes, so their rows are laid out again to take the new font's
  // height.
  if (rec->kind == GadgetKind::ListBox || rec->kind == GadgetKind::ListView) ListOf(rec)->doItemsLayout();
}
int GetGadgetFont(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->font : -1;
}

void RefreshGadgetFonts() {
  for (auto& [number, rec] : gui::Gadgets()) {
    if (!rec.widget) continue;
    // A font number of zero or more marks a gadget with a font of its own; the others follow the
    // current GadgetFont.
    if (rec.font >= 0) {
      SetGadgetFont(number, rec.font);
      continue;
    }
    rec.widget->setFont(GadgetFont());
    if (rec.kind == GadgetKind::ListBox || rec.kind == GadgetKind::ListView) ListOf(&rec)->doItemsLayout();
  }
}

// Returns the pixels the text lacks in width or height, or 0 when it fits or the widget is none of
// a label, a combo box or a button.
int GadgetTextShortfall(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || !rec->widget) return 0;
  QWidget* w = rec->widget;
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    // An empty label, or one showing a picture, lacks nothing.
    if (label->text().isEmpty() || !label->pixmap().isNull()) return 0;
    const QRect room = label->contentsRect();
    // Every word within the width, and the lines the text takes within the height (a line cut
    // by its descent still reads).
    int lacking = 0;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& word : label->text().split(blanks, Qt::SkipEmptyParts))
      lacking = std::max(lacking, fm.horizontalAdvance(word) - room.width());
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    // The tall rectangle lets the bounding rect grow downward, so it gives the full height the
    // wrapped text needs at the label's width.
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
    // Example: a room 40 high, text needing 48 and a descent of 4 lack 4; if the longest word
    // lacks 10, the result is 10.
    return std::max({lacking, needed.height() - room.height() - fm.descent(), 0});
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // An editable combo box scrolls its text, so it never lacks room.
    if (combo->isEditable()) return 0;
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.frame = combo->hasFrame();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    int lacking = 0;
    for (int i = 0; i < combo->count(); ++i) {
      const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
      // Reserves the same icon width plus 4 and the same 2 pixels as ComboBox::paintEvent, so a
      // result above 0 means that item would be shown ending in "…".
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
    // For check and option boxes the room is the style's contents rect beside the indicator, not
    // the whole widget.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
      const auto element = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
      return std::max(0, textWidth - button->style()->subElementRect(element, &opt, button).width());
    }
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, button);
    // Example: text 80 wide, an icon of 16 plus 4, a margin of 6 and a button 100 wide lack 6.
    return std::max(0, textWidth + icon + margin - button->width());
  }
  return 0;
}

// Front sets the three text roles, back the three ground roles and turns on background filling;
// hover is only stored, and any other kind changes nothing.
void SetGadgetColour(int gadget, int kind, const QColor& colour) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  QWidget* w = rec->widget;
  // A scroll area paints its contents on its viewport, so the palette goes there and then onto the
  // gadget's widget as well.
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

QColor GetGadgetColour(int gadget, int kind) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return {};
  // Without a colour set, front and back give the widget's own palette colours.
  if (kind == FrontColour) return rec->front.isValid() ? rec->front : rec->widget->palette().color(QPalette::WindowText);
  if (kind == BackColour) return rec->back.isValid() ? rec->back : rec->widget->palette().color(QPalette::Window);
  if (kind == HoverColour) return rec->hover;
  return {};
}
