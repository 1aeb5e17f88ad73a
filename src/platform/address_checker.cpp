// Built into the test build's program only (CMakeLists.txt), not into the test programs.
//
// The leak checker keeps the stack of each allocation, read by default through frame pointers,
// which the system's libraries are built without: such a stack ends in the first function of
// the font library or the D-Bus library it enters. The leak suppressions
// (tests/leak_suppressions.txt) name those libraries' lifelong allocations by the functions that
// make them, deeper down, so the program reads its allocations' stacks whole (slower, and only
// the program's runs pay for it). ASAN_OPTIONS may set it otherwise.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
