#pragma once
#include <QString>
#include <QStringList>

// A modal window that offers a list to choose one row from (double-click, OK or Return). Width
// in layout units. Returns the chosen row, -1 after Cancel, Escape, the close box or an empty
// choice.
int RequestListChoice(const QString& title, const QString& prompt, const QStringList& items, int width);

// For tests and runs without a display: answers given in turn instead of asking. Without one
// such a run never waits and gets -1.
void ScriptListChoiceAnswer(int row);
