#pragma once
// The page layout window (window 5): header and footer lines with their alignment, and the page
// margins of the print and PDF outputs.

void OpenPageLayoutWindow();
// A new alignment chosen in combo 345 (header) or 348 (footer) takes effect at once.
void PageLayoutAlignChanged(int combo);
// OK: the values go into their globals and the settings are saved; Cancel closes only.
void PageLayoutAccepted();
void ClosePageLayoutWindow();

// Called after OK has stored the values (the settings save); null saves nothing.
extern void (*PageLayoutSaved)();

// Whether margins and header and footer lines leave room for at least a few rows on the
// shortest page the PDF output uses (A4 landscape): otherwise every row would get a page.
bool PageLayoutLeavesRoom(int top, int bottom, bool header, bool footer);
