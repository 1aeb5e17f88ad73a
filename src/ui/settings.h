#pragma once
#include <QString>

#include "ui/settings_table.h"

// The five settings files in AppDataDir. The list options live in the gadgets and menu check
// marks of the main window and in a few globals; these calls keep them across runs.

QString SettingsFilePath();        // the list options; a list configuration is a copy of it
QString SystemSettingsFilePath();  // program-wide values, menu check marks, window placement
QString FavouritesFilePath();
QString RecentConfigsFilePath();
QString ColumnTitlesFilePath();

// Writes the settings, system settings, favourites and recent-configuration files, each whole,
// from the records the window holds (SettingsRecordsFromWindow); a file that already holds what
// would be written is left as it is.
// A file that cannot be written is skipped; the others are still written, and the user is told
// unless `quiet`. Nothing is written into a settings folder its rule refused (see
// ReadSettingsRecords): the user was told when the settings were read.
void SaveSettings(bool quiet = false);
// Reads the settings files into the records (a missing file or key gives the defaults) and fills
// the gadgets, menu items and globals from them; also the favourites, the recent configurations
// and the column titles. Rebuilds FavouriteEntries but does not refill its gadget. A settings
// file that is there but cannot be read (too large included) gives the defaults too, and a
// message says so and that the window's end replaces it. Settings the rule of the settings folder
// refuses give the defaults, and a message says so and that nothing is saved there
// (TellSettingsRefused).
void LoadSettings();
// The message that the settings were not used, since others may have changed them: the level
// that failed and why. Nothing when `refusal` names none. The first one also says what
// TellStartRefusals would.
void TellSettingsRefused(const SettingsRefusal& refusal);
// Once, at the window's start (unless a message of refused settings said it): the folders the
// start refused for the libraries and the programs it starts (base/folders.h,
// RefusedStartFolders), why exiftool reads no configuration file
// (engine/exiftool_configuration.h), and the private homes of earlier runs kept for what was saved
// in them (KeptStandIns). Nothing when there is nothing to say.
void TellStartRefusals();
// The same with records already read (a list configuration read with ReadSettingsRecords).
void LoadSettings(const SettingsRecords& records);

// The window's two roads: the gadgets, menu check marks and globals from the records, and the
// records from them.
void FillGadgets(const ListSettings& settings);
void FillMenus(const ProgramSettings& settings);
ListSettings ListSettingsFromGadgets();
ProgramSettings ProgramSettingsFromWindow();
// What the window shows: a date still being typed is read as leaving its field would; where the
// field holds a date that does not exist, the last date it held.
SettingsRecords SettingsRecordsFromWindow();

// Copies a list configuration (or any regular file) over the settings file (left as it is when
// it holds the same bytes). False, and the settings file unchanged, when the copy failed.
bool CopyOverSettingsFile(const QString& source);
