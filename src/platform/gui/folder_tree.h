#pragma once
// The folder tree of the explorer-tree gadgets: folders only, read lazily from directory entries.
//
// Steps: a folder is read when it is first expanded or when a path to select runs through it;
// a reader thread lists its entries (their type from the entry itself; only a link or an entry
// of unknown type costs one status call) and hands the sorted subfolder names back to the
// window's thread, which adds them as rows. Selecting a path walks down the tree, waiting for
// each folder on the way to be read, then selects and shows the folder.
//
// Invariants: the window's thread never reads a folder, a file or a file's content, so a huge
// folder or a folder that does not answer (a hung network mount, /proc) never stops the window;
// a huge folder costs one reading of its entries. Hidden folders (a name beginning with ".") are
// not shown, except on the way to a folder the program selects: the tree always shows the folder
// it was given when that exists, also one made after its parent was read. Only the window's
// thread touches the tree; a reader holds nothing but its own copy of the path and a link to the
// tree that the tree cuts when it goes.
#include <QString>
#include <functional>

class QTreeView;
class QWidget;

// A new tree showing "/" as its top folder. `chosen` runs when the user makes another folder
// the current one (never when the program does).
QTreeView* MakeFolderTree(QWidget* parent, std::function<void()> chosen);
// The chosen folder with a trailing "/": the one being selected while its way is still being
// read, else the current one; empty when there is none.
QString FolderTreePath(QTreeView* tree);
// True when a folder is current (or being selected).
bool FolderTreeHasChoice(QTreeView* tree);
// Selects `path` and shows it, once the folders on its way are read; a hidden folder on the way
// is shown from then on, and a folder on the way that the tree has not shown yet is looked for
// by one more reading of its parent. Only a path that does not exist leaves the current folder as
// it is. With `reread` every folder read so far is read again first (new and removed folders
// show).
void SetFolderTreePath(QTreeView* tree, const QString& path, bool reread);
// True while a reader of this tree is still at work; for tests.
bool FolderTreeReading(QTreeView* tree);
