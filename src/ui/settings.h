#pragma once
#include <QString>

struct Preferences;

// The five settings files in AppDataDir. The list options live in the gadgets and menu check
// marks of the main window and in a few globals; these calls keep them across runs.

QString SettingsFilePath();        // the list options; a list configuration is a copy of it
QString SystemSettingsFilePath();  // program-wide values, menu check marks, window placement
QString FavouritesFilePath();
QString RecentConfigsFilePath();
QString ColumnTitlesFilePath();

// Writes the settings, system settings, favourites and recent-configuration files, each whole;
// a file that already holds what would be written is left as it is.
// A file that cannot be written is skipped; the others are still written, and the user is told
// unless `quiet`.
void SaveSettings(bool quiet = false);
// Reads all five files back into the gadgets, menu items and globals; a missing file or key
// gives the defaults. The list options come from `listOptions` (a list configuration read with
// ReadListConfiguration) instead of the settings file when given. Rebuilds FavouriteEntries but
// does not refill its gadget.
void LoadSettings(const Preferences* listOptions = nullptr);
// Reads a list configuration whole. False, with the system's reason in `why`, when it cannot be
// opened, is no regular file or could not be read to its end.
bool ReadListConfiguration(const QString& path, Preferences* out, QString* why);
// The number format (check box 78, combo box 79) and menu item 18 as the text formatting of the
// listing and the outputs reads them: taken over after every load of the settings and before
// every command of the main loop, as the user may have changed them in between.
void ApplyFormattingOptions();

// Copies a list configuration (or any regular file) over the settings file (left as it is when
// it holds the same bytes). False, and the settings file unchanged, when the copy failed.
bool CopyOverSettingsFile(const QString& source);

// Default of "GoogleMapsURL": a public web map's search page, coordinates appended.
extern const QString DefaultGoogleMapsURL;
// "SelectedColumns" while there is no settings file: name, size, date modified and folder.
extern const QString FirstStartColumns;
