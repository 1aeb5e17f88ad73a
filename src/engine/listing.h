#pragma once
// The listing on show: what one listing was made of, kept whole from the end of its run until it
// is replaced or dropped. The window shows it and every output and file operation takes it, so
// that what the user sees and what is put out or acted on are one thing: nothing of it follows
// the folder tree, the option pages or a configuration opened after the run.
//
// Lifetime: the engine makes one per run (StartListing); its list table is the run's list
// database, which the next run of this process empties and fills anew. Stale() says when that
// happened: a listing whose table was taken over by a later run has no rows to give.
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "engine/listing_options.h"
#include "engine/state.h"

class Listing {
 public:
  // ---- What was listed ----
  // The listed folder, with "/", and its device and inode as the run opened it (folderKnown
  // false when it could not be read).
  QString folder;
  bool folderKnown = false;
  quint64 folderDevice = 0, folderInode = 0;
  // The options the run took; the listing keeps them while the option pages move on.
  ListingOptions options;

  // ---- Its columns ----
  // By column identifier, each with its position (from 1), title and widths.
  QHash<QString, ActiveColumn> columns;
  // The titles in position order, joined by TAB (the column-header row).
  QString headerTitles;
  // Width in characters of each column: entry k for column k (entry 0 unused).
  std::vector<int> columnWidths;
  // What is known of the cells of each position (CellFlag bits of list_table.h; entry 0 unused).
  std::vector<char> cellFlags;

  // ---- How the run ended ----
  ListingEnd end = ListingNotMade;
  QString failure;                   // why it is not complete, one line
  std::vector<UnreadEntry> unread;   // folders and files it could not read
  std::vector<ToolLoss> toolLosses;  // programs that could not give files their values
  qint64 listedCount = 0;            // the count the window shows
  int rows = 0;                      // rows in its list table
  bool filtered = false;             // a filter was on

  // ---- Its list table ----
  QString tableFile;  // the list database
  quint64 table = 0;  // which filling of that database holds its rows

  // True once a later run has emptied the list database for its own rows.
  bool Stale() const;
  // Whether its rows can be put out: a table that is still its own and holds rows.
  bool HasRows() const { return !tableFile.isEmpty() && !Stale() && rows > 0; }

  int ColumnCount() const { return int(columns.size()); }
  // The column of an identifier, or null.
  const ActiveColumn* Column(const QString& identifier) const;
  // The titles of positions 1..ColumnCount() (entry 0 empty).
  std::vector<QString> TitlesByPosition() const;
  // The date and time format indexes of its cells (0 when the option was off).
  int DateFormatIndex() const { return options.DateFormatIndex(); }
  int TimeFormatIndex() const { return options.TimeFormatIndex(); }
  // The heading text of one of its folders in the form its options chose (full, relative to its
  // own folder, or without the trailing "/").
  QString FolderHeading(const QString& folderPath) const;
  // True when `path` is the listed folder or lies below it, by the path it was listed under.
  bool Holds(const QString& path) const;
};

// Which filling of the list database is current: counted up by every run that empties it.
quint64 ListTableFilling();
