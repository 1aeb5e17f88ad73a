#pragma once
#include <QString>

// The desktop's clipboard as plain text.
void SetClipboardText(const QString& text);
QString GetClipboardText();
