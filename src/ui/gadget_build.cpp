/*
 * Creates gadgets from layout units. Every maker scales x, y, w and h through Scaled, calls the
 * platform gadget function with them and returns its result unchanged. Extra styling is applied
 * only when that result is not negative: the link colour, a bold font, combo items or a spin's
 * start value.
 */
#include "ui/gadget_build.h"

#include <algorithm>
#include <cmath>

#include "base/text_table.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadgets.h"
#include "ui/environment.h"

// Truncates towards zero: 5 units at a scale of 1.25 give 6 pixels, not 6.25.
int Scaled(int units) { return int(float(units) * ScaleFactor); }

int UnitsToGive(int units, int room, int most) {
  // The most units that fit, each scaled within the room.
  const int fitting = int(std::floor(float(room) / ScaleFactor));
  // For example, 600 units into 700 pixels at a scale of 1.25 fit 560 units, so 40 are given up,
  // capped at `most`. A negative `most` caps at 0, and a window that fits gives 0.
  return std::clamp(units - fitting, 0, std::max(most, 0));
}


namespace {
// Link colours: grey text, a darker grey under the mouse.
const QColor LinkHoverColour(64, 64, 64);
const QColor LinkTextColour(128, 128, 128);
}  // namespace

int MakeText(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return TextGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text, flags);
}

int MakeLink(int number, int x, int y, int w, int h, const QString& text) {
  const int made = HyperLinkGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text, LinkHoverColour);
  // The hover colour is set when the link is created; the resting grey is set afterwards as its
  // front colour.
  if (made >= 0) SetGadgetColour(made, FrontColour, LinkTextColour);
  return made;
}

int MakeCheck(int number, int x, int y, int w, int h, const QString& text, bool bold) {
  const int made = CheckBoxGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text);
  if (made >= 0 && bold) SetGadgetFont(made, FontTahomaBold);
  return made;
}

int MakeOption(int number, int x, int y, int w, int h, const QString& text, bool bold) {
  const int made = OptionGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text);
  if (made >= 0 && bold) SetGadgetFont(made, FontTahomaBold);
  return made;
}

int MakeCombo(int number, int x, int y, int w, int h, const QStringList& items, int chosen, int flags) {
  const int made = ComboBoxGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), flags);
  if (made < 0) return made;
  for (const QString& item : items) AddGadgetItem(made, -1, item);
  // The choice is set only after all items exist, so any index within the list can take effect.
  SetGadgetState(made, chosen);
  return made;
}

int MakeSpin(int number, int x, int y, int w, int h, int minimum, int maximum) {
  const int made = SpinGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), minimum, maximum, SpinNumeric);
  // The spin shows its minimum until something else sets it.
  if (made >= 0) SetGadgetState(made, minimum);
  return made;
}

int MakeButton(int number, int x, int y, int w, int h, const QString& text, int font, int flags) {
  // A caption broken into lines is measured in the font it is shown in, so that font is the
  // default while the button is made.
  if (font >= 0) SetGadgetFont(font);
  const int made = ButtonGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text, flags);
  if (font >= 0) {
    // Resets the default font so gadgets made afterwards are not drawn in this one; the button
    // itself is then given the font explicitly.
    SetGadgetFont(FontDefault);
    if (made >= 0) SetGadgetFont(made, font);
  }
  return made;
}

int MakeString(int number, int x, int y, int w, int h, const QString& text, int flags) {
  return StringGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), text, flags);
}

int MakeImage(int number, int x, int y, int w, int h, int image) {
  return ImageGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), image);
}

int MakeSeparator(int number, int x, int y, int w, int h) {
  return FrameGadget(number, Scaled(x), Scaled(y), Scaled(w), Scaled(h), QString(), FrameDouble);
}

void Tip(int gadget, const QString& text) { GadgetToolTip(gadget, text); }
