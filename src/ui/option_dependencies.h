#pragma once
#include <QString>

// Gadgets of the option pages that react at once when the user changes them.

// Word targets of name filter 1: at least one of the two stays ticked.
void SearchTermsClicked(int gadget);
// A file-type list keeps bare extensions: "*.jpg,*.png" becomes "jpg,png".
void FileTypesChanged(int gadget);
// Caption of the word-logic toggles: "AND" when pressed, "OR" when not.
void WordLogicClicked(int gadget);
// The path-length spin is held to its maximum.
void PathLengthChanged();
// Sets the time of the lower (196) or upper (199) date bound to 0:00:00.
void ZeroTimeClicked(int gadget);
// Switches the seven filters off; their contents stay.
void AllFiltersOff();
// The markers below the listing jump to the page of their option.
void MarkerClicked(int gadget);
// Puts the layout page's options back to their defaults.
void LayoutDefaults();

// The caption the word-logic toggles show for a state.
QString WordLogicCaption(int state);
