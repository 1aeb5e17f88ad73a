/*
 * Sets and reads the desktop clipboard's plain text through the application's clipboard; without
 * one, setting does nothing and reading returns an empty string.
 */
#include "platform/gui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void SetClipboardText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

QString GetClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}
