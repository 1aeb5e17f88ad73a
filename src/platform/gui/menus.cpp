#include "platform/gui/menus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/objects.h"

namespace {

struct MenuRecord {
  QPointer<QMenuBar> bar;  // menu bars
  QPointer<QMenu> popup;   // popup menus
  int window = -1;
};

std::map<int, MenuRecord> menus;
// Item number → its actions (one number may stand in a bar and in a popup).
std::map<int, std::vector<QPointer<QAction>>> items;
int currentMenu = -1;
std::vector<QPointer<QMenu>> openMenus;  // title and submenus being filled

QAction* ItemAction(int item) {
  auto it = items.find(item);
  if (it == items.end()) return nullptr;
  for (auto& a : it->second)
    if (a) return a;
  return nullptr;
}

bool InMenu(QAction* action, int menu) {
  auto it = menus.find(menu);
  if (it == menus.end()) return false;
  QObject* root = it->second.bar ? static_cast<QObject*>(it->second.bar.data()) : it->second.popup.data();
  for (QObject* o = action->parent(); o; o = o->parent())
    if (o == root) return true;
  return false;
}

QAction* ItemOf(int menu, int item) {
  auto it = items.find(item);
  if (it == items.end()) return nullptr;
  for (auto& a : it->second)
    if (a && InMenu(a, menu)) return a;
  return nullptr;
}

}  // namespace

int CreateMenu(int menu, int window) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return -1;
  if (menu == AnyNumber) menu = gui::HandOutNumber();
  FreeMenu(menu);
  // The bar takes its room from the inner area; the frame keeps its size.
  gui::ProgramGeometry program;
  const QSize frameSize = rec->frame->size();
  auto* bar = new QMenuBar(rec->frame);
  bar->setNativeMenuBar(false);
  rec->frame->setMenuBar(bar);
  if (rec->frame->isVisible()) bar->show();  // else a queued call shows it later
  rec->frame->resize(frameSize);
  QCoreApplication::sendPostedEvents(rec->frame, QEvent::LayoutRequest);
  rec->frame->layout()->activate();
  // F10 opens the first menu, as on the desktops; Alt and a title's letter open that menu.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar);
  QObject::connect(f10, &QShortcut::activated, bar, [bar] {
    for (QAction* a : bar->actions())
      if (a->menu() && a->isVisible() && a->isEnabled()) {
        bar->setActiveAction(a);
        return;
      }
  });
  menus[menu] = {bar, nullptr, window};
  currentMenu = menu;
  openMenus.clear();
  return menu;
}

int CreatePopupMenu(int menu) {
  if (menu == AnyNumber) menu = gui::HandOutNumber();
  FreeMenu(menu);
  auto* popup = new QMenu();
  menus[menu] = {nullptr, popup, -1};
  currentMenu = menu;
  openMenus.clear();
  openMenus.emplace_back(popup);
  return menu;
}

void FreeMenu(int menu) {
  auto it = menus.find(menu);
  if (it == menus.end()) return;
  if (it->second.bar) delete it->second.bar.data();
  if (it->second.popup) delete it->second.popup.data();
  menus.erase(it);
  if (currentMenu == menu) currentMenu = -1, openMenus.clear();
}

bool IsMenu(int menu) {
  auto it = menus.find(menu);
  return it != menus.end() && (it->second.bar || it->second.popup);
}

namespace {
// An item shows its text as given: the toolkit would read "&" as an accelerator mark and a TAB
// as the start of a shortcut (a recent file's path may hold either). Its mnemonic is the one
// mark added: a number in front ("numberMnemonic"), or the first place of its letter
// ("mnemonic") in the text, a word's first letter before any other.
QString ShownText(const QString& text, QChar letter, int number) {
  QString shown;
  if (number > 0 && !text.isEmpty()) shown = u'&' + QString::number(number) + u' ';
  qsizetype at = -1;
  if (!letter.isNull()) {
    for (qsizetype i = 0; i < text.size() && at < 0; ++i)
      if (text[i].toLower() == letter && (i == 0 || !text[i - 1].isLetterOrNumber())) at = i;
    if (at < 0) at = text.indexOf(letter, 0, Qt::CaseInsensitive);
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (i == at) shown += u'&';
    if (text[i] == u'&') shown += u'&';
    shown += text[i] == u'\t' ? QChar(u' ') : text[i];
  }
  return shown;
}

void SetShownText(QAction* action, const QString& text) {
  action->setProperty("programText", text);
  action->setText(ShownText(text, action->property("mnemonic").toChar(), action->property("numberMnemonic").toInt()));
}

// Gives each entry of `actions` a letter of its own text, unique among them: a word's first
// letter where one is free, else any other letter or digit of it. Numbered entries keep their
// numbers.
void ChooseMnemonics(const QList<QAction*>& actions) {
  QString taken;
  for (QAction* a : actions)
    if (const int n = a->property("numberMnemonic").toInt(); n > 0) taken += QString::number(n);
  for (QAction* a : actions) {
    if (QMenu* sub = a->menu()) ChooseMnemonics(sub->actions());
    if (a->isSeparator() || a->property("numberMnemonic").toInt() > 0) continue;
    const QString text = a->property("programText").toString();
    QChar chosen;
    for (int pass = 0; pass < 2 && chosen.isNull(); ++pass)
      for (qsizetype i = 0; i < text.size() && chosen.isNull(); ++i) {
        const QChar c = text[i].toLower();
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (c.isLetterOrNumber() && (pass == 1 || wordStart) && !taken.contains(c)) chosen = c;
      }
    if (chosen.isNull()) continue;
    taken += chosen;
    a->setProperty("mnemonic", chosen);
    SetShownText(a, text);
  }
}

// A title or submenu: its text as given, like an item's.
QMenu* AddMenuTo(QWidget* parent, const QString& text) {
  QMenu* menu = nullptr;
  if (auto* bar = qobject_cast<QMenuBar*>(parent)) menu = bar->addMenu(QString());
  else menu = static_cast<QMenu*>(parent)->addMenu(QString());
  SetShownText(menu->menuAction(), text);
  return menu;
}
}  // namespace

void MenuTitle(const QString& title) {
  auto it = menus.find(currentMenu);
  if (it == menus.end() || !it->second.bar) return;
  openMenus.clear();
  openMenus.emplace_back(AddMenuTo(it->second.bar, title));
}

int MenuItem(int item, const QString& text) {
  if (openMenus.empty() || !openMenus.back()) return -1;
  auto it = menus.find(currentMenu);
  const int window = it != menus.end() ? it->second.window : -1;
  QAction* action = openMenus.back()->addAction(QString());
  SetShownText(action, text);
  QObject::connect(action, &QAction::triggered, action, [item, window, action](bool checked) {
    // Check marks are the program's to set: undo the toolkit's own toggling.
    if (action->isCheckable()) action->setChecked(!checked);
    // A popup's item belongs to the window it was shown over.
    const int w = window >= 0 ? window : gui::WindowOfWidget(QApplication::activeWindow());
    PostMenuEvent(w, item);
  });
  items[item].emplace_back(action);
  return item;
}

void MenuBar() {
  if (!openMenus.empty() && openMenus.back()) openMenus.back()->addSeparator();
}

void OpenSubMenu(const QString& text) {
  if (openMenus.empty() || !openMenus.back()) return;
  openMenus.emplace_back(AddMenuTo(openMenus.back(), text));
}

void CloseSubMenu() {
  if (openMenus.size() > 1) openMenus.pop_back();
}

int MenuHeight(int window) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return 0;
  QWidget* bar = rec->frame->menuWidget();
  return bar ? bar->sizeHint().height() : 0;
}

void AddMenuMnemonics(int menu) {
  auto it = menus.find(menu);
  if (it == menus.end()) return;
  if (it->second.bar) ChooseMnemonics(it->second.bar->actions());
  else if (it->second.popup) ChooseMnemonics(it->second.popup->actions());
}

void NumberMenuItems(int menu, int first, int last) {
  for (int item = first; item <= last; ++item)
    if (QAction* a = ItemOf(menu, item)) {
      a->setProperty("numberMnemonic", item - first + 1);
      SetShownText(a, a->property("programText").toString());
    }
}

void SetMenuItemShortcut(int menu, int item, const QKeySequence& keys) {
  if (QAction* a = ItemOf(menu, item)) a->setShortcut(keys);
}

void SetMenuItemState(int menu, int item, int state) {
  if (QAction* a = ItemOf(menu, item)) {
    a->setCheckable(true);
    a->setChecked(state != 0);
  }
}
int GetMenuItemState(int menu, int item) {
  QAction* a = ItemOf(menu, item);
  return a && a->isChecked() ? 1 : 0;
}
void SetMenuItemText(int menu, int item, const QString& text) {
  if (QAction* a = ItemOf(menu, item)) SetShownText(a, text);
}
QString GetMenuItemText(int menu, int item) {
  QAction* a = ItemOf(menu, item);
  return a ? a->property("programText").toString() : QString();
}
void DisableMenuItem(int menu, int item, bool disable) {
  if (QAction* a = ItemOf(menu, item)) a->setEnabled(!disable);
}
bool IsMenuItemDisabled(int menu, int item) {
  QAction* a = ItemOf(menu, item);
  return !a || !a->isEnabled();
}
bool IsMenuItem(int item) { return ItemAction(item) != nullptr; }

void DisplayPopupMenu(int menu, int window, int x, int y) {
  auto it = menus.find(menu);
  if (it == menus.end() || !it->second.popup) return;
  QPoint at = QCursor::pos();
  if (QWidget* inner = WindowInner(window); inner && x >= 0 && y >= 0) at = inner->mapToGlobal(QPoint(x, y));
  it->second.popup->popup(at);
}

void DisplayPopupMenuAtItem(int menu, int gadget, int item, int x) {
  auto it = menus.find(menu);
  auto* view = qobject_cast<QAbstractItemView*>(GadgetWidget(gadget));
  if (it == menus.end() || !it->second.popup || !view || !view->model()) return;
  const QRect row = view->visualRect(view->model()->index(item, 0));
  QWidget* area = view->viewport();
  // Below the row, at the place given where it is in view, else at the row's visible start.
  int at = row.left() + x;
  if (at < 0 || at >= area->width()) at = std::max(row.left(), 0);
  const int below = std::clamp(row.bottom() + 1, 0, area->height());
  it->second.popup->popup(area->mapToGlobal(QPoint(at, below)));
}

QMenu* MenuObject(int menu) {
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : it->second.popup.data();
}

bool TriggerMenuItem(int item) {
  QAction* a = ItemAction(item);
  if (!a || !a->isEnabled()) return false;
  a->trigger();
  return true;
}
