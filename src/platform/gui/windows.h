#pragma once
#include <QColor>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// Windows, gadgets and menus are numbered objects. Window numbers and gadget numbers are each one
// program-wide space; AnyNumber asks the layer to hand out a free number from a high range.
constexpr int AnyNumber = -1;
// Keeps a value as it is in ResizeWindow and ResizeGadget.
constexpr int IgnoreValue = -0x7fffffff;

enum WindowFlags : int {
  WindowSystemMenu = 0x1,
  WindowMinimizeGadget = 0x2,
  WindowMaximizeGadget = 0x4,
  WindowSizeGadget = 0x8,
  WindowInvisible = 0x10,
  WindowScreenCentered = 0x20,
  WindowWindowCentered = 0x40,  // centred on its parent window
  WindowTool = 0x80,
  WindowMinimized = 0x100,
  WindowMaximized = 0x200,
  WindowModal = 0x400,        // blocks input to every other window while it is open
  WindowEscapeCloses = 0x800, // Escape, where no gadget takes it, asks to close the window
};
enum WindowStateValue : int { WindowStateNormal = 0, WindowStateMinimize = 1, WindowStateMaximize = 2 };

// Opens a window whose inner area (below the menu bar) is width × height pixels, its frame's
// top-left corner at (x, y). Returns the window number (the one handed out for AnyNumber), or -1
// when it could not be made. An open window of the same number is closed first. New gadgets go
// into this window afterwards. A window with a parent is owned by it: it stays above it and is
// centred on it with WindowWindowCentered.
int OpenWindow(int number, int x, int y, int width, int height, const QString& title, int flags = 0,
               int parentWindow = -1);
void CloseWindow(int window);
void CloseAllWindows();
bool IsWindow(int window);
QWidget* WindowWidget(int window);  // the top-level widget; null when there is none
QWidget* WindowInner(int window);   // the widget that holds the window's gadgets

// Position of the frame on the screen, size of the inner area.
int WindowX(int window);
int WindowY(int window);
int WindowWidth(int window);
int WindowHeight(int window);
// Sizes the inner area and moves the frame's top-left corner; IgnoreValue keeps a value. The
// position is the frame's, as WindowX and WindowY report it, so a kept place is found again.
void ResizeWindow(int window, int x, int y, int width, int height);
// Pulls a window put back at a kept place inside the available area of the screen that holds its
// centre: moved first, made smaller only where it is larger than the area. The window manager's
// frame counts from when it is known (a window not framed yet is looked at again then).
void KeepWindowOnScreen(int window);
void WindowBounds(int window, int minWidth, int minHeight, int maxWidth, int maxHeight);
// The largest inner size a window owned by `owner` may open with and still lie, with its frame,
// inside the available area of the owner's screen (a large interface scale on a small screen
// leaves less than a window's usual size). An owned window larger than that is fitted to it
// when it opens, and its gadgets scroll.
QSize OwnedWindowRoom(int owner);
// In an owned window fitted that way, the gadgets from `top` (pixels of the inner area) down, its
// row of buttons, stay in view below the part that scrolls. Nothing changes in a window that fits.
void KeepBottomRowInView(int window, int top);
void HideWindow(int window, bool hide);
bool IsWindowHidden(int window);
void SetWindowTitle(int window, const QString& title);
QString GetWindowTitle(int window);
void SetWindowColour(int window, const QColor& colour);
void SetWindowState(int window, int state);
int GetWindowState(int window);
void SetActiveWindow(int window);
int GetActiveWindow();
// Accept files dropped on the window (an EventKindWindowDrop).
void EnableWindowDrop(int window, bool on);

// Where new gadgets go: the window's inner area, or (OpenGadgetList) a container or a panel page.
void UseGadgetList(int window);
int CurrentGadgetListWindow();
// Opens the gadget list of a container, or of page `page` of a panel (-1: the last page).
bool OpenGadgetList(int gadget, int page = -1);
void CloseGadgetList();

// Called synchronously whenever a window's inner area changes size, before the size event is
// queued: moving gadgets with the window must not wait for the program to pull the event.
using WindowSizeCallback = std::function<void(int window)>;
void BindWindowSizeCallback(const QString& key, WindowSizeCallback callback);
void UnbindWindowSizeCallback(const QString& key);

// The last mouse position seen on our windows, relative to the window's inner area.
int WindowMouseX(int window);
int WindowMouseY(int window);

// Keyboard shortcuts of a window: the key (a Qt key combination such as Qt::Key_Escape) raises a
// menu event with `menuItem`.
bool AddKeyboardShortcut(int window, int key, int menuItem);
void RemoveKeyboardShortcut(int window, int key);

// System measures the layout uses.
int VerticalScrollBarWidth();
int HorizontalScrollBarHeight();
