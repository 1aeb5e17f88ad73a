#pragma once
// The folders a run makes for itself alone (the stand-ins for the user's home and base folders,
// the work and cache folders it falls back on, the tools' run folders, the folder of its list
// database): "<kind>-<pid>-XXXXXX", private (mode 0700), each held by a lock (flock on a
// descriptor of the folder, kept open while the run lives, never inherited by what it starts)
// from the moment it is made until the run removes it or ends.
//
// A later start removes only those it can lock: a process id says nothing of a run in another pid
// namespace (or of one that reused the id), a lock does, and it goes with the process however the
// process ends. A folder that cannot be locked where it lies (a file system without locks) is
// used without one and never removed by another run.
#include <QString>
#include <functional>
#include <string>

#include "common/run_folder_names.h"

// Asked with the path of a folder (no "/" at its end) while the caller holds its lock: true keeps
// it (a program the run started still uses it, it holds what the user saved).
using KeepFolder = std::function<bool(const std::string& folder)>;

// Makes and holds a fresh folder of the run in `parent` (a folder of ours, with "/"): its path
// with "/", the parent as given; empty when none can be made (errno says why). At the program's
// end it is removed with everything in it, unless `keepAtEnd` keeps it. Where no descriptor is
// free for its lock, it is made without one.
QString MakeHeldFolder(const QString& parent, const QString& kind, KeepFolder keepAtEnd = {});
// Removes a folder MakeHeldFolder made, with everything in it, and lets its lock go.
void RemoveHeldFolder(const QString& folder);

// Removes the folders "<kind>-<digits>-<ending>" in `parent` that no run holds: this user's
// folders (never a link, nor another user's entry) whose lock it can take, but for those `keep`
// keeps. `withoutProcess`: "<kind>-<ending>" too, as older builds named the tools' run folders.
void RemoveUnheldFolders(const QString& parent, const QString& kind, const KeepFolder& keep = {},
                         bool withoutProcess = false);
