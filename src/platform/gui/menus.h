#pragma once
#include <QKeySequence>
#include <QString>

class QMenu;

// Menus by number. Menu items of the menu bar and of popup menus share one number space; a chosen
// item arrives as an EventKindMenu with EventMenu() = its number.

// Makes the menu bar of `window` (the inner area gets smaller by its height); following
// MenuTitle/MenuItem calls fill it. Returns the menu number or -1.
int CreateMenu(int menu, int window);
// A popup menu, shown later with DisplayPopupMenu.
int CreatePopupMenu(int menu);
void FreeMenu(int menu);
bool IsMenu(int menu);
void MenuTitle(const QString& title);
int MenuItem(int item, const QString& text);
void MenuBar();  // a separator line
void OpenSubMenu(const QString& text);
void CloseSubMenu();
// Height of the menu bar of a window, 0 when it has none.
int MenuHeight(int window);

// Keyboard access, once a menu is built. Item texts are shown as given ("&" stays a character);
// AddMenuMnemonics then gives every title, item and submenu of the menu a mnemonic letter of its
// own text, unique within its drop-down (or among the titles). NumberMenuItems gives the items
// first to last the numbers 1, 2, ... as mnemonics in front of their texts instead (lists of
// recent files). SetMenuItemShortcut puts a key combination on an item.
void AddMenuMnemonics(int menu);
void NumberMenuItems(int menu, int first, int last);
void SetMenuItemShortcut(int menu, int item, const QKeySequence& keys);

// Check marks: state 1 sets, 0 clears.
void SetMenuItemState(int menu, int item, int state);
int GetMenuItemState(int menu, int item);
void SetMenuItemText(int menu, int item, const QString& text);
QString GetMenuItemText(int menu, int item);
void DisableMenuItem(int menu, int item, bool disable);
bool IsMenuItemDisabled(int menu, int item);
bool IsMenuItem(int item);

// Opens the popup menu at the mouse position (or at x, y in window coordinates); does not wait.
void DisplayPopupMenu(int menu, int window, int x = -1, int y = -1);
// Opens the popup menu for row `item` of a list gadget (the keyboard's way to it): just below
// the row, `x` pixels from the row's left end (its scrolled part counted) where that is in view.
void DisplayPopupMenuAtItem(int menu, int gadget, int item, int x);
QMenu* MenuObject(int menu);
// What the user choosing `item` does; for tests. False when there is no such item or it is disabled.
bool TriggerMenuItem(int item);
