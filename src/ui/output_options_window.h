#pragma once
// The output options read from the window: the option pages' gadgets into the record an output
// takes when it starts, and the window's part of an output (the wait window, the dialogs' owner).
#include "output/output_options.h"

// The options as the option pages hold them now, for the listing on show (ListingOnShow), with
// the main window as the output's window; no target.
OutputOptions ReadOutputOptions();
// The same for an output to `target` (a file, or the folder of the text files per entry).
OutputOptions OutputTo(const QString& target);
