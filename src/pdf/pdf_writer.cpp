/*
 * Holds the writer's single module state and resets it at start-up.
 */
#include "pdf/pdf_writer.h"

PdfModuleState PdfModule;

int PdfModuleInit() {
  // Assigning a fresh state drops everything from an earlier run before ready is set.
  PdfModule = PdfModuleState{};
  PdfModule.ready = true;
  return 0;
}
