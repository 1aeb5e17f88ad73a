#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "platform/gui/windows.h"

class QPainter;
class QRect;
class QWidget;

// Gadgets: numbered controls placed with absolute pixel geometry (callers scale layout units by
// ScaleFactor themselves) inside the current gadget list. A creation returns the gadget number
// (the one handed out for AnyNumber) or -1. A gadget of a number in use replaces the old one.
// Every new gadget gets GadgetFont(). States, texts and items set by the program raise no event.

enum class GadgetKind : int {
  None = 0, Text, String, Button, ButtonImage, CheckBox, Option, ComboBox, Spin, ListView, ListBox,
  ListIcon, ExplorerTree, Panel, Container, Frame, Image, HyperLink, ProgressBar, Date, Editor,
};

enum GadgetFlags : int {
  // text
  TextCenter = 0x1, TextRight = 0x2, TextBorder = 0x4,
  // string field
  StringReadOnly = 0x1, StringNumeric = 0x2, StringLowerCase = 0x4, StringUpperCase = 0x8,
  StringPassword = 0x10, StringBorderless = 0x20,
  // button
  ButtonMultiLine = 0x1, ButtonToggle = 0x2, ButtonDefault = 0x4, ButtonLeft = 0x8,
  // combo box
  ComboEditable = 0x1, ComboImage = 0x2,
  // spin
  SpinNumeric = 0x1, SpinReadOnly = 0x2,
  // list view / list box
  ListMultiSelect = 0x1, ListOwnerDraw = 0x2, ListNoSelectionColour = 0x4,
  // list icon
  ListIconCheckBoxes = 0x1, ListIconFullRowSelect = 0x2, ListIconGridLines = 0x4,
  ListIconMultiSelect = 0x8, ListIconNoHeader = 0x10,
  // container, image
  BorderNone = 0x0, BorderFlat = 0x1, BorderSingle = 0x2, BorderDouble = 0x4, BorderRaised = 0x8,
  // frame
  FrameSingle = 0x1, FrameDouble = 0x2, FrameFlat = 0x4,
  // progress bar
  ProgressSmooth = 0x1, ProgressMarquee = 0x2, ProgressVertical = 0x4,
  // date
  DateTimeTime = 0x1,  // a time picker with an up-down control instead of a calendar
  // editor
  EditorReadOnly = 0x1, EditorWordWrap = 0x2,
};

// Item states (GetGadgetItemState / SetGadgetItemState).
enum GadgetItemStates : int { ItemSelected = 0x1, ItemChecked = 0x2, ItemExpanded = 0x4 };

// Attributes (GetGadgetAttribute / SetGadgetAttribute).
enum GadgetAttributes : int {
  AttrMinimum = 1, AttrMaximum, AttrItemHeight, AttrHorizontalExtent, AttrTopIndex, AttrHScroll,
  AttrVisibleRows, AttrTabWidth, AttrTabHeight, AttrMarquee, AttrImage, AttrMaxLength,
};

enum GadgetColourKind : int { FrontColour = 1, BackColour = 2, HoverColour = 3 };

// ---- Creation (gadget_kinds.cpp; the date field in date_field.cpp) ----
int TextGadget(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
int StringGadget(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
int ButtonGadget(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
int ButtonImageGadget(int number, int x, int y, int w, int h, int image, int flags = 0);
int CheckBoxGadget(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
// Option buttons made one after the other in the same gadget list form one exclusive group; any
// other gadget in between starts a new group. A group may be all off.
int OptionGadget(int number, int x, int y, int w, int h, const QString& text);
// Puts `gadget` into the option group of `member` (groups that the creation order does not make).
void JoinOptionGroup(int gadget, int member);
int ComboBoxGadget(int number, int x, int y, int w, int h, int flags = 0);
int SpinGadget(int number, int x, int y, int w, int h, int minimum, int maximum, int flags = 0);
// A list of text rows backed by a model: a million rows add and scroll quickly. ListOwnerDraw
// hands the painting of every row to the callback of SetListDrawCallback.
int ListViewGadget(int number, int x, int y, int w, int h, int flags = 0);
int ListBoxGadget(int number, int x, int y, int w, int h, int flags = ListOwnerDraw);
// A multi-column list with optional check boxes; the first column is made here.
int ListIconGadget(int number, int x, int y, int w, int h, const QString& title, int width, int flags = 0);
// Folders of the file system; its text is the chosen folder with a trailing "/".
int ExplorerTreeGadget(int number, int x, int y, int w, int h, const QString& folder = QString(), int flags = 0);
// Pages are added with AddGadgetItem (text, image); each new page becomes the gadget list until
// CloseGadgetList. A panel made smaller than its tabs or its pages scrolls them: every gadget on
// a page stays reachable, and one that takes the focus is scrolled into view.
int PanelGadget(int number, int x, int y, int w, int h);
// A plain area for gadgets; becomes the gadget list until CloseGadgetList.
int ContainerGadget(int number, int x, int y, int w, int h, int flags = 0);
// A caption frame, or a separator line when it has no text and is 2 pixels thin.
int FrameGadget(int number, int x, int y, int w, int h, const QString& text, int flags = 0);
int ImageGadget(int number, int x, int y, int w, int h, int image, int flags = 0);
// Link text: hand cursor, underlined and in `hoverColour` while the mouse is over it.
int HyperLinkGadget(int number, int x, int y, int w, int h, const QString& text, const QColor& hoverColour, int flags = 0);
int ProgressBarGadget(int number, int x, int y, int w, int h, int minimum, int maximum, int flags = 0);
// Date or time picker: years 1601 to 9999, starting at the current date and time.
int DateGadget(int number, int x, int y, int w, int h, int flags = 0);
int EditorGadget(int number, int x, int y, int w, int h, int flags = 0);

// ---- Common calls (gadgets.cpp) ----
bool IsGadget(int gadget);
GadgetKind GadgetType(int gadget);
int GadgetWindow(int gadget);
QWidget* GadgetWidget(int gadget);  // null when there is none
void FreeGadget(int gadget);

int GadgetX(int gadget);
int GadgetY(int gadget);
int GadgetWidth(int gadget);
int GadgetHeight(int gadget);
void ResizeGadget(int gadget, int x, int y, int w, int h);  // IgnoreValue keeps a value
void HideGadget(int gadget, bool hide);
bool IsGadgetHidden(int gadget);
void DisableGadget(int gadget, bool disable);
bool IsGadgetDisabled(int gadget);
void SetActiveGadget(int gadget);
int GetActiveGadget();
void GadgetToolTip(int gadget, const QString& text);
QString GetGadgetToolTip(int gadget);
// Lowers or raises a gadget among its siblings.
void GadgetToBottom(int gadget);
void GadgetToTop(int gadget);
// Switches painting off while many items are added; on again repaints once.
void SetGadgetRedraw(int gadget, bool on);
void RedrawGadget(int gadget);

// ---- Fonts and colours (gadget_looks.cpp) ----
void SetGadgetFont(int gadget, int font);  // font number; the one-argument form sets the default
int GetGadgetFont(int gadget);
// Gives every gadget its font object again (after the font objects were made anew).
void RefreshGadgetFonts();
// Pixels the gadget's text lacks to be shown whole in its place with its font, 0 when it fits:
// a caption in its width (a text's words, its lines in its height), a combo box's longest item
// beside the drop-down arrow (the box shows a longer one cut with "…").
int GadgetTextShortfall(int gadget);
void SetGadgetColour(int gadget, int kind, const QColor& colour);
QColor GetGadgetColour(int gadget, int kind);

// ---- State, text and attributes (gadget_states.cpp) ----
// State: check box, option and toggle button 0/1; combo box, lists and panel the chosen index
// (-1 none); spin and progress bar the value; image gadget the image number.
int GetGadgetState(int gadget);
void SetGadgetState(int gadget, int state);
QString GetGadgetText(int gadget);
void SetGadgetText(int gadget, const QString& text);
int GetGadgetAttribute(int gadget, int attribute);
void SetGadgetAttribute(int gadget, int attribute, int value);

// ---- Items and columns (gadget_items.cpp) ----
// Items of combo boxes, lists, list icons and panels. For a list icon the columns of `text` are
// separated by "\n". Returns the index of the new item, -1 on failure.
int AddGadgetItem(int gadget, int position, const QString& text, int image = -1);
void RemoveGadgetItem(int gadget, int position);
void ClearGadgetItems(int gadget);
int CountGadgetItems(int gadget);
QString GetGadgetItemText(int gadget, int item, int column = 0);
void SetGadgetItemText(int gadget, int item, const QString& text, int column = 0);
std::intptr_t GetGadgetItemData(int gadget, int item);
void SetGadgetItemData(int gadget, int item, std::intptr_t data);
int GetGadgetItemState(int gadget, int item);
void SetGadgetItemState(int gadget, int item, int state);
void SetGadgetItemImage(int gadget, int item, int image);
// Reserves room for `rows` items of a list before a large fill.
void ReserveGadgetItems(int gadget, int rows);

// Columns of a list icon.
int AddGadgetColumn(int gadget, int position, const QString& title, int width);
void RemoveGadgetColumn(int gadget, int column);
int CountGadgetColumns(int gadget);
int GetGadgetColumnWidth(int gadget, int column);
void SetGadgetColumnWidth(int gadget, int column, int width);

// Painting of an owner-drawn list row: `rect` is the row in viewport coordinates (its left edge
// moved by the horizontal scroll position); `state` holds ItemSelected when the row is selected.
using ListDrawCallback = std::function<void(int gadget, int row, QPainter& painter, const QRect& rect, int state)>;
void SetListDrawCallback(int gadget, ListDrawCallback callback);

// ---- Date pickers (date_field.cpp) ----
QDateTime GetGadgetDateTime(int gadget);
// False, and the picker unchanged, for an invalid value or one outside 1601 to 9999. A date
// being typed into the field (a refused one too) gives way to the value set.
bool SetGadgetDateTime(int gadget, const QDateTime& value);
// Reads every date still being typed, as leaving its field would. A field that holds a date
// that does not exist (shown in red) is shown with its page and given the focus, and its number
// returned; -1 when every date field holds a date.
int RefusedDateGadget();
// The same without a word: a date typed that exists is taken, a field that holds one that does
// not keeps it in red and keeps its value, the last date it held.
void SettleDateGadgets();

// ---- Input (gadget_input.cpp) ----
// Accept files dropped on the gadget (an EventKindGadgetDrop).
void EnableGadgetDrop(int gadget, bool on);
// Makes a gadget report right-clicks as gadget events even where it has none of its own.
void ReportGadgetRightClicks(int gadget);
// Makes Return (or Enter) on a gadget report a double click: the key does what a double click
// does. (Every list reports the context-menu key and Shift+F10 as EventTypeContextKey.)
void ReportGadgetReturnKey(int gadget);

// ---- Cells, mouse and painting (src/platform/gui/gadget_cells.cpp) ----
// Colour of one cell of a list icon: FrontColour its text, BackColour its background. An invalid
// colour gives the cell the list's own colour again.
void SetGadgetItemColour(int gadget, int item, int kind, const QColor& colour, int column = 0);
// The cell's own colour; invalid when it has none (it shows the list's colour).
QColor GetGadgetItemColour(int gadget, int item, int kind, int column = 0);
// The last mouse position seen on our windows, in pixels of the gadget's own area (the rows area
// of a list, whatever is scrolled away not counted).
int GadgetMouseX(int gadget);
int GadgetMouseY(int gadget);
// The row of a list at a point of its rows area; -1 where there is none.
int GadgetItemAt(int gadget, int x, int y);
// The column of a list icon at an x of its rows area; -1 where there is none.
int GadgetColumnAt(int gadget, int x);
// Paints the gadget at once (RedrawGadget only asks for it), so what its painting records is
// current when this returns; nothing happens while it is not shown.
void RepaintGadget(int gadget);
