#include "ui/settings.h"

#include <QDateTime>
#include <algorithm>

#include "base/folders.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/exiftool_configuration.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/preferences.h"
#include "ui/column_chooser.h"
#include "ui/favourites.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/option_dependencies.h"
#include "ui/state.h"

namespace {

QString K(const char* name) { return QString::fromLatin1(name); }

// Menu check marks the program record holds.
struct MenuSwitch {
  int item;
  bool ProgramSettings::*on;
};
const MenuSwitch MenuSwitches[] = {
    {MenuFollowReparsePoints, &ProgramSettings::followLinks},
    {MenuStandardBrowser, &ProgramSettings::standardBrowser},
    {MenuNoWarnings, &ProgramSettings::noWarnings},
    {MenuNoStringEllipsis, &ProgramSettings::noStringEllipsis},
    {MenuLowPriority, &ProgramSettings::lowPriority},
    {MenuRememberLastDirectory, &ProgramSettings::rememberLastDirectory},
};

// Why the settings files of the save under way could not be written, one line each.
QStringList settingsFailures;

void Keep(bool written, const QString& why) {
  if (!written) settingsFailures << why;
}

void CloseSettingsFile(PreferenceWriter& w) {
  QString why;
  // Saved at every end: a file that would not change keeps its bytes, times and inode.
  if (!ClosePreferencesIfChanged(w, &why)) settingsFailures << why;
}

void WriteFavourites() {
  PreferenceWriter w = CreatePreferences(FavouritesFilePath());
  const int userEntries = FavouritesCount - BuiltinFavouritesCount;
  WritePreferenceInt(w, K("Favorites"), userEntries);
  for (int i = 1; i <= userEntries; ++i) {
    const FavouriteEntry& entry = FavouriteEntries[std::size_t(BuiltinFavouritesCount + i - 1)];
    WritePreferenceString(w, QStringLiteral("Name%1").arg(i), entry.name);
    WritePreferenceString(w, QStringLiteral("Path%1").arg(i), entry.path);
  }
  CloseSettingsFile(w);
}

void WriteRecentConfigs() {
  PreferenceWriter w = CreatePreferences(RecentConfigsFilePath());
  for (int i = 0; i < MenuRecentCount; ++i)
    WritePreferenceString(w, QStringLiteral("RecentConfigFile%1").arg(i), GetMenuItemText(MainMenu, MenuRecentFirst + i));
  CloseSettingsFile(w);
}

QDateTime PickerMoment(int datePicker, int timePicker) {
  const QDate date = QDate::fromString(GetDatePickerText(datePicker), QStringLiteral("dd.MM.yyyy"));
  const QTime time = QTime::fromString(GetTimePickerText(timePicker).trimmed(), QStringLiteral("HH:mm:ss"));
  return QDateTime(date, time);
}

void SetPickers(const QDateTime& moment, int datePicker, int timePicker) {
  const QDate d = moment.date();
  const QTime t = moment.time();
  SetDatePicker(datePicker, d.year(), d.month(), d.day());
  SetTimePicker(timePicker, t.hour(), t.minute(), t.second());
}

void ReadFavourites() {
  ResetFavouritesList();
  const Preferences p = OpenSettingsFile(FavouritesFilePath());
  // A count beyond the file's lines can only be a damaged file; it must not make millions of
  // entries.
  const int n = std::min(ReadPreferenceInt(p, K("Favorites"), 0), int(p.entries.size()));
  const QString error = QStringLiteral("Error");
  for (int i = 1; i <= n; ++i) {
    FavouriteEntries.push_back({ReadPreferenceString(p, QStringLiteral("Name%1").arg(i), error),
                             ReadPreferenceString(p, QStringLiteral("Path%1").arg(i), error)});
  }
  FavouritesCount = int(FavouriteEntries.size());
}

void ReadRecentConfigs() {
  const Preferences p = OpenSettingsFile(RecentConfigsFilePath());
  if (!p.opened) return;
  for (int i = 0; i < MenuRecentCount; ++i)
    SetMenuItemText(MainMenu, MenuRecentFirst + i, ReadPreferenceString(p, QStringLiteral("RecentConfigFile%1").arg(i), QString()));
}

}  // namespace


void FillGadgets(const ListSettings& settings) {
  ListSettings s = settings;
  for (const SettingKey& key : SettingsKeys()) {
    const SettingField field = key.field(s);
    switch (key.kind) {
      case SettingGadget::Check:
      case SettingGadget::Option: SetGadgetState(key.gadget, *std::get<bool*>(field) ? 1 : 0); break;
      case SettingGadget::Combo:
      case SettingGadget::Spin: SetGadgetState(key.gadget, *std::get<int*>(field)); break;
      case SettingGadget::Field: SetGadgetText(key.gadget, *std::get<QString*>(field)); break;
      case SettingGadget::DatePair:
        SetPickers(*std::get<QDateTime*>(field), FilterDatePickers[2 * key.datePair], FilterDatePickers[2 * key.datePair + 1]);
        break;
      case SettingGadget::Columns: RestoreSelectedColumns(std::get<QStringList*>(field)->join(QLatin1Char('|'))); break;
      case SettingGadget::Text:
      case SettingGadget::TextAsIs:
      case SettingGadget::Number: break;  // globals, below
    }
  }
  // The normal list is the other member of the folder-sizes group; it has no key of its own.
  if (!s.sizesOnly) SetGadgetState(ListNormalOption, 1);
  for (int toggle : {FileStringsLogic1Toggle, FileStringsLogic2Toggle})
    SetGadgetText(toggle, WordLogicCaption(GetGadgetState(toggle)));
  SetListGlobals(s);
}

ListSettings ListSettingsFromGadgets() {
  ListSettings s;
  for (const SettingKey& key : SettingsKeys()) {
    const SettingField field = key.field(s);
    switch (key.kind) {
      case SettingGadget::Check:
      case SettingGadget::Option: *std::get<bool*>(field) = GetGadgetState(key.gadget) == 1; break;
      case SettingGadget::Combo:
      case SettingGadget::Spin: *std::get<int*>(field) = GetGadgetState(key.gadget); break;
      case SettingGadget::Field: *std::get<QString*>(field) = GetGadgetText(key.gadget); break;
      case SettingGadget::DatePair:
        *std::get<QDateTime*>(field) = PickerMoment(FilterDatePickers[2 * key.datePair], FilterDatePickers[2 * key.datePair + 1]);
        break;
      case SettingGadget::Columns:
        *std::get<QStringList*>(field) = SelectedColumnsText().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        break;
      case SettingGadget::Text:
      case SettingGadget::TextAsIs:
      case SettingGadget::Number: break;
    }
  }
  ListGlobalsInto(s);
  const bool remember = GetMenuItemState(MainMenu, MenuRememberLastDirectory) != 0;
  s.lastDirectory = remember ? StartFolder.trimmed() : QString();
  return s;
}

void FillMenus(const ProgramSettings& settings) {
  for (const MenuSwitch& m : MenuSwitches) SetMenuItemState(MainMenu, m.item, settings.*m.on ? 1 : 0);
}

ProgramSettings ProgramSettingsFromWindow() {
  ProgramSettings p;
  ProgramGlobalsInto(p);
  for (const MenuSwitch& m : MenuSwitches) p.*m.on = GetMenuItemState(MainMenu, m.item) != 0;
  return p;
}

SettingsRecords SettingsRecordsFromWindow() {
  // A date still being typed counts as typed; one that does not exist is not the field's value:
  // the date before it is.
  SettleDateGadgets();
  SettingsRecords r;
  r.list = ListSettingsFromGadgets();
  r.program = ProgramSettingsFromWindow();
  r.columnTitles = ColumnTitlesMap;
  return r;
}

void SaveSettings(bool quiet) {
  settingsFailures.clear();
  // A settings folder others may change was said at the start; the defaults shown instead of
  // its files are not saved over them.
  if (!SettingsFolderRefusal(AppDataDir).isEmpty()) return;
  const SettingsRecords records = SettingsRecordsFromWindow();
  QString why;
  Keep(WriteListSettings(records.list, SettingsFilePath(), &why), why);
  Keep(WriteProgramSettings(records.program, SystemSettingsFilePath(), &why), why);
  WriteFavourites();
  WriteRecentConfigs();
  // The old files stay as they were; the user must know that this state is not kept.
  if (!settingsFailures.isEmpty() && !quiet)
    MessageRequester(T(Text::TXT00013), T(Text::TXT00093) + QStringLiteral("\r\n\r\n") + DisplayPath(settingsFailures.join(QStringLiteral("\r\n"))),
                     ReqOk | ReqIconError);
}

void LoadSettings(const SettingsRecords& records) {
  ApplyProgramWideValues(records);
  FillGadgets(records.list);
  FillMenus(records.program);
  ReadFavourites();
  ReadRecentConfigs();
}

namespace {
// What the start refused is said once, with the first message of refused settings or alone.
QString startRefusalsTold;

// The folders the start refused, exiftool's configuration file and the stand-ins kept for what was
// saved in them, each paragraph with what it names; empty when there is nothing to say or it was
// said.
QString TakeStartRefusals() {
  const QString paragraph = QStringLiteral("\r\n\r\n");
  QString text;
  const QStringList folders = RefusedStartFolders();
  if (!folders.isEmpty()) text = T(Text::TXT00148b) + QStringLiteral("\r\n") + folders.join(QStringLiteral("\r\n"));
  const QString configuration = ExifToolConfigurationRefusal();
  if (!configuration.isEmpty())
    text += (text.isEmpty() ? QString() : paragraph) + T(Text::TXT00148c) + QStringLiteral("\r\n") + configuration;
  const QStringList kept = KeptStandIns();
  if (!kept.isEmpty())
    text += (text.isEmpty() ? QString() : paragraph) + T(Text::TXT00148d) + QStringLiteral("\r\n") +
            DisplayPath(kept.join(QStringLiteral("\r\n")));
  if (text == startRefusalsTold) return QString();
  startRefusalsTold = text;
  return text;
}
}  // namespace

void TellSettingsRefused(const SettingsRefusal& refusal) {
  if (refusal.level.isEmpty()) return;
  const QString start = TakeStartRefusals();
  MessageRequester(T(Text::TXT00013),
                   T(Text::TXT00148a) + QStringLiteral("\r\n") + refusal.level + QStringLiteral("\r\n") + refusal.reason +
                       QStringLiteral("\r\n\r\n") + T(Text::TXT00149a) +
                       (start.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + start),
                   ReqOk | ReqIconWarning);
}

void TellStartRefusals() {
  const QString start = TakeStartRefusals();
  if (!start.isEmpty()) MessageRequester(T(Text::TXT00013), start, ReqOk | ReqIconWarning);
}

void LoadSettings() {
  SettingsRecords records;
  QString why;
  SettingsRefusal refusal;
  if (!ReadSettingsRecords(QString(), &records, &why, &refusal)) {
    // A settings file that cannot be read gives the defaults, as a missing key does; the user
    // must know that the window's end will save over it.
    records = SettingsRecordsOf(Preferences(), false);
    MessageRequester(T(Text::TXT00013),
                     T(Text::TXT00148) + QStringLiteral("\r\n") + DisplayPath(SettingsFilePath()) + QStringLiteral("\r\n") + why +
                         QStringLiteral("\r\n\r\n") + T(Text::TXT00149),
                     ReqOk | ReqIconWarning);
  }
  TellSettingsRefused(refusal);
  LoadSettings(records);
}

bool CopyOverSettingsFile(const QString& source) {
  return ReplaceFileWithCopy(source, SettingsFilePath(), nullptr, true, CopySettings::Target);
}
