#pragma once
// exiftool's configuration file is Perl code it runs at its start: $EXIFTOOL_HOME/.ExifTool_config,
// else $HOME/.ExifTool_config (the HOME the start left the process: a replacement of the run where
// the user's was refused, base/folders.h). It is read only where nobody but the user and root can
// have changed it; otherwise every exiftool of the run starts with no configuration at all.
#include <QString>
#include <QStringList>

// Why exiftool must start without its configuration file: EXIFTOOL_HOME is not an absolute path
// or is refused (common/user_folders.h, JudgeReadFolder), or is missing where others could make
// it, or the file there (or in HOME) is refused by the rule of the settings (another user's file
// or link, one others may write). "PATH: reason; remedy"; empty when exiftool may read it, also
// when there is none.
QString ExifToolConfigurationRefusal();
// The arguments that come first on exiftool's command line, where exiftool alone reads them:
// "-config" and "" (no configuration) when ExifToolConfigurationRefusal() gives a reason, which
// is kept for TakeExifToolConfigurationNote; else none. Safe from any thread.
QStringList ExifToolConfigurationArguments();
// Why the tools started since the last call read no configuration; empty when every one could.
QString TakeExifToolConfigurationNote();
