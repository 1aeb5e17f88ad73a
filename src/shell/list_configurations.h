#pragma once
#include <QStringList>

// List configurations: a ".tbu" file is a byte copy of the settings file. Saving copies the
// settings file out, applying copies it back over the settings file and loads the settings.

void SaveConfiguration();               // menu item 2
void OpenConfiguration();               // menu item 3
void ResetOptions();                    // menu item 4: every list option to its default
void ApplyRecentConfiguration(int item);  // menu items 42 to 49
void ClearRecentList();                 // menu item 51
// Files dropped on the main window or on the listing: only the first one counts.
void HandleDroppedFiles(const QStringList& files);
