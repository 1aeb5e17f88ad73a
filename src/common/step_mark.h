#pragma once
// The step the program is at, for the report of an error nothing else handles: long steps record
// their source file and line here, and the error handler reads them back. Kept apart from the
// report so that every layer can mark its steps without reaching up to it.
#include <source_location>

void MarkStep(std::source_location where = std::source_location::current());
// The calling thread's last step, or else the last step any thread recorded; `file` is null when
// none was. Async-signal-safe: the error handler calls it.
void CurrentStep(const char** file, unsigned* line);
