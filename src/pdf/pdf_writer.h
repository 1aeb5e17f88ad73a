#pragma once
#include <functional>
#include <vector>

// The PDF writer's module state. One document at a time; the lists live for the whole run.
using PdfHook = std::function<void()>;
struct PdfModuleState {
  bool ready = false;
  // Extension points of the file writer: before/after the pages, before/after the trailer.
  std::vector<PdfHook> hookLists[4];
};
extern PdfModuleState PdfModule;

// Prepares the writer once at start-up, before any PDF output. Returns 0; cannot fail.
int PdfModuleInit();
