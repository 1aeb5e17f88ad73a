#pragma once
// The one entry into the listing engine.

// Lists StartFolder with the columns, filters and layout chosen on the main window: checks the
// folder, builds ActiveColumnMap and HeaderTitles, runs the listing and marks a stopped run in
// the listing. Returns 0 when the listing is complete (or was stopped or refused).
int StartListing();
// Empties the listing and its status texts.
int ClearListing();
// Called by the main loop after options changed; nothing needs to happen then.
int OptionsChangedHook();
