#pragma once
// Small commands of the Help menu: the tweaks input, the help page, the two web pages and the
// note on the program's signature.
#include <QString>

// Menu item 25. The answer is lower-cased and split at its first "=" into keyword and value; a
// known pair changes its setting, saves the settings and says so.
void TweaksInput();
// The tweak of a typed text as TweaksInput applies it; false when it names none.
bool ApplyTweak(const QString& typed);
// Menu item 19: the help page in the browser (the program's own copy is written out to the work
// folder when none lies beside the program).
void OpenHelpFile();
// Menu items 20 and 21.
void OpenWebPage(int item);
// Menu item 23.
void ShowSignatureNote();
