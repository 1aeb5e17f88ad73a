#pragma once
// The options one listing runs with, read once from the option pages (or a list configuration)
// when the listing starts and never changed while it runs. The engine reads nothing else of the
// option pages.
#include <QString>

// What the column readers take of the options.
struct ColumnOptions {
  bool namesWithoutExtension = false;  // names without their extension ("Endungen")
  bool noSlash = false;                // folder paths without their closing "/" ("NoSlash")
  int durationFormat = -1;             // -1: the duration formats are off; else the format chosen
  QString mapLinkTemplate;             // the web-map link of GPS positions ("GoogleMapsURL")
  bool keepControlCodes = false;       // keep direction marks in property tags ("KeepControlCodes")
};

struct ListingOptions {
  ColumnOptions columns;
};
