#pragma once
// The main window: menu bar, the option panel with its six pages, the start button with the status
// and search rows, the listing area and the listing's popup menu.

// Builds window 0 once at start-up; returns 0. Nothing is made when the window cannot be opened.
int CreateMainWindow();

// Pages of the option panel (made while their page is the open gadget list).
void CreateFoldersPage();
void CreateColumnsPage();
void CreateLayoutPage();
void CreateFiltersPage();
void CreateOutputPage();
void CreateFileOperationsPage();

// Fits what the window shows into its inner size (the main window callback calls it when the
// window is sized): at the default size and above, the panel and the rows below it keep their
// places and the listing takes the rest. A smaller window (a large interface scale on a small
// screen) keeps at least five rows of the listing; the panel gets the rest, down to a least
// height, and scrolls its tabs and pages; the rows below it follow the panel up and close up
// towards the left.
void FitMainWindowContent();

// Measures the listing font and sets the row height of the listing and ListCharWidth.
void MeasureListingFont();
// Chooses the size of the interface fonts so that the catalogue's texts fit the catalogue's
// sizes with the fonts this system has: the largest, down to 7/8 of the nominal size (7 points
// for 8), at which every caption and combo box item of window 0 is shown whole. The geometry
// stays as it is. Returns the factor chosen.
double FitInterfaceFonts();

// Disables the file-operation choices that the administrator's policy values switch off.
void ApplyFileOperationPolicies();

// Rearranges the Word/Writer and Excel/Calc buttons by the office programs that are installed.
void PlaceOfficeButtons();
