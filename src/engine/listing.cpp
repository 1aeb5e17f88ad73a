/*
 * Answers from the listing's own kept fields, so its columns, titles and headings stay what its
 * run made, whatever later runs change.
 */
#include "engine/listing.h"

#include "engine/list_table.h"

// TakeRows keeps the filling number; any later run that empties the database counts it up, so the
// two then differ.
bool Listing::Stale() const { return table != ListTableFilling(); }

const ActiveColumn* Listing::Column(const QString& identifier) const {
  const auto it = columns.constFind(identifier);
  return it == columns.cend() ? nullptr : &*it;
}

std::vector<QString> Listing::TitlesByPosition() const {
  std::vector<QString> titles(std::size_t(ColumnCount()) + 1);
  for (const ActiveColumn& c : columns)
    if (c.position >= 1 && c.position <= ColumnCount()) titles[std::size_t(c.position)] = c.header;
  return titles;
}

QString Listing::FolderHeading(const QString& folderPath) const {
  return FolderHeadingText(folderPath, folder, options.relativeFolderTitles, options.columns.noSlash);
}

bool Listing::Holds(const QString& path) const {
  // The folder ends in "/", so a path naming it without the slash matches only by the last test.
  return !folder.isEmpty() && (path == folder || path.startsWith(folder) || path + u'/' == folder);
}
