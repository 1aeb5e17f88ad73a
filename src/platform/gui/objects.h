#pragma once
// Records the toolkit layer keeps for its numbered windows and gadgets; shared by its sources.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

#include "platform/gui/gadgets.h"

class QMainWindow;
class RowListModel;

namespace gui {

struct WindowRecord {
  int number = 0;
  QPointer<QMainWindow> frame;
  QPointer<QWidget> inner;
  bool dropEnabled = false;
};

struct GadgetRecord {
  int number = 0;
  int window = -1;
  GadgetKind kind = GadgetKind::None;
  int flags = 0;
  QPointer<QWidget> widget;
  QPointer<QWidget> parent;  // the gadget list it was made in
  QPointer<QObject> filter;  // the layer's event filter of the gadget
  int optionGroup = 0;       // option buttons of one group share the number
  int font = -1;
  int image = -1;
  int itemHeight = 0;        // explicit row height of a list, 0 = from the font
  int minimum = 0, maximum = 100;
  bool marquee = false;
  QColor front, back, hover;
  RowListModel* rows = nullptr;  // list views and list boxes
  QString text;                  // explorer tree: folder set last
};

std::map<int, WindowRecord>& Windows();
std::map<int, GadgetRecord>& Gadgets();
WindowRecord* FindWindow(int number);
GadgetRecord* FindGadget(int number);
// The gadget whose widget is `w` or one of its ancestors (viewports, inner editors), or null.
GadgetRecord* GadgetOfWidget(QObject* w);
int WindowOfWidget(QObject* w);  // -1 when it belongs to none of our windows

// The largest size a window owned by `owner` (or one without owner, for null) may take so that
// it lies, with the frame the window manager adds, inside the available area of the owner's
// screen; the frame is a guess until the window is shown.
QSize OwnedWindowRoom(const QWidget* owner);

// A free number from the range of handed-out numbers.
int HandOutNumber();

// The gadget list new gadgets go into.
QWidget* CurrentGadgetParent();
int CurrentGadgetWindow();
void PushGadgetList(QWidget* parent);
void SetTopGadgetList(QWidget* parent);
void ForgetGadgetsOf(int window);

// Runs the size callbacks and, unless the program itself changed the size, queues the size event.
void WindowInnerResized(int window);
// Marks geometry changes made by the program: they move gadgets but raise no event.
struct ProgramGeometry {
  ProgramGeometry();
  ~ProgramGeometry();
  ProgramGeometry(const ProgramGeometry&) = delete;
  ProgramGeometry& operator=(const ProgramGeometry&) = delete;
};

}  // namespace gui
