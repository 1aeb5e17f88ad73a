#include "ui/settings_table.h"

// First cut: the records' shape; the table follows.

bool ReadSettingsRecords(const QString&, SettingsRecords* out, QString*) {
  *out = SettingsRecords();
  return true;
}
SettingsRecords SettingsRecordsOf(const Preferences&, bool) { return {}; }
ListingOptions ListingOptionsOf(const SettingsRecords&, const QString& startFolder) {
  ListingOptions o;
  o.startFolder = startFolder;
  return o;
}
OutputOptions OutputOptionsOf(const SettingsRecords&) { return {}; }
bool WriteListSettings(const SettingsRecords&, const QString&, QString*) { return true; }
bool WriteProgramSettings(const ProgramSettings&, const QString&, QString*) { return true; }
void ApplyProgramWideValues(const SettingsRecords&) {}
void EnsureColumnList() {}
const std::vector<SettingKey>& SettingsKeys() {
  static const std::vector<SettingKey> keys;
  return keys;
}
