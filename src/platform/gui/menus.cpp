#include "platform/gui/menus.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <map>
#include <vector>

#include "platform/gui/events.h"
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
// as the start of a shortcut (a recent file's path may hold either).
void SetShownText(QAction* action, const QString& text) {
  action->setProperty("programText", text);
  QString shown = text;
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  shown.replace(QLatin1Char('\t'), QLatin1Char(' '));
  action->setText(shown);
}
}  // namespace

void MenuTitle(const QString& title) {
  auto it = menus.find(currentMenu);
  if (it == menus.end() || !it->second.bar) return;
  openMenus.clear();
  openMenus.emplace_back(it->second.bar->addMenu(title));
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
  openMenus.emplace_back(openMenus.back()->addMenu(text));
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
