#pragma once
#include <QString>

// The program's modal one-line input box. Width in layout units. Returns the typed text after OK
// or Return, the empty text after Cancel, Escape or the close box.
QString RequestText(const QString& title, const QString& prompt, const QString& defaultText, int width);

// For tests and runs without a display: answers given in turn instead of asking. Without a
// scripted answer such a run never waits and gets the empty text.
void ScriptRequestTextAnswer(const QString& answer);
