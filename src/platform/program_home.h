#pragma once
// The home the programs started for the user get (the editor, what xdg-open opens, the user's
// office, the printer settings, and our own office): where the start gave the libraries a
// private stand-in for the user's home, these programs get the account's own home instead, so
// that what the user saves from them, and their profiles, last beyond the run. The start works
// the changes out (base/folders.h, ReplaceRefusedFolders); the places that start such programs
// add them to the environment they pass on.
#include <QStringList>

// "NAME=value" sets, "NAME=" removes, as RunOptions::environment takes them; none while the
// libraries see the user's own home. Set at the start, before any thread starts.
void SetProgramsHome(const QStringList& changes);
const QStringList& ProgramsHome();
