#pragma once
// The names of the folders a run makes for itself ("<kind>-<pid>-<ending>", common/run_folders.h),
// and the one judgement of a target by them: whether it lies in a run's stand-in. Apart from the
// making and removing of those folders, so that the file dialogs ask it without the save and walk
// of folders behind it.
#include <QString>

// The process id in the name of such a folder of the kind `kind`; 0 when `name` is not of that
// form.
long RunFolderProcess(const char* name, const char* kind);

// Whether `name` is "<kind>-<ending>", with no "-" in the ending: a run folder of an older build,
// named without its process.
bool OlderRunFolderName(const char* name, const char* kind);

// The stand-ins: the folder of a run that holds its private home and base folders, given to the
// libraries and the programs it starts in place of the user's ("tabulon-standin-<pid>-XXXXXX";
// older builds made "tabulon-xdg-" and "tabulon-home-" ones).
extern const char StandInKind[];
// Why a target the user chose (a file to save, a folder to copy into) may not lie where it is: in
// a stand-in, which goes once its run and the programs given it are gone. The stand-in and the
// remedy; empty when it lies elsewhere. Links on the way are followed.
QString StandInRefusal(const QString& path);
