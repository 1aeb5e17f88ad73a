#pragma once
#include <QString>
#include <QStringList>

// Which office programs the window's output buttons may drive (start-up). Writer counts as
// installed when the desktop opens OpenDocument texts with a desktop entry whose Exec runs
// soffice, libreoffice or lowriter and soffice is on PATH; Calc likewise for spreadsheets with
// localc. Word and Excel have no automation server here and stay off (only the tweak sets them).
void DetectOfficePrograms();

// The desktop entry that opens `mimeType` by default ("libreoffice-writer.desktop"), as
// xdg-mime answers; empty when there is none.
QString DefaultDesktopEntry(const QString& mimeType);
// True when the desktop entry `id` is found in the applications folders of XDG_DATA_HOME and
// XDG_DATA_DIRS and its Exec runs one of `programs` (compared by file name).
bool DesktopEntryRuns(const QString& id, const QStringList& programs);
