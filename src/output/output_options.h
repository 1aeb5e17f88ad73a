#pragma once
// The options an output reads, taken once when it starts. The window fills the record from its
// option pages (ReadOutputOptions in ui/output_options_window.h), and so does the batch run; the
// output then reads nothing of the pages while it runs, and nothing can change under it.
//
// The listing's own options that decide the form of an output (folder sizes only, folders and
// files, the formats) are read at output time too, as the window shows them then: an output
// follows what the user sees.
#include <QString>
#include <memory>

class Listing;
class QWidget;

// What an output shows of the program's window beyond its messages. The window provides it;
// an output without one (a record made by a test, a batch run) shows nothing of the kind.
class OutputWindow {
 public:
  virtual ~OutputWindow() = default;
  // The main window to the front, while another program fills a document.
  virtual void BringForward() = 0;
  // The owner of an output's own dialogs (the print dialog).
  virtual QWidget* DialogOwner() = 0;
  // The window saying the workbook writer is busy with `bytes` of commands; the main window
  // takes no input while it is open.
  virtual void OpenWriterWait(qint64 bytes) = 0;
  virtual void CloseWriterWait() = 0;
};

// The page layout of the PDF and print outputs: margins in millimetres (0 to 100), header and
// footer lines with their alignment (0 left, 1 centre, 2 right); <D>, <T>, <S> and <N> in them
// stand for the date, the time, the listed folder and the page number.
struct PageLayoutOptions {
  int top = 0, left = 0, right = 0, bottom = 0;
  QString header, footer;
  int headerAlign = 0, footerAlign = 0;
};

// The thumbnails of the HTML and spreadsheet outputs: the largest size in pixels, the JPEG
// quality step and the grey level behind them.
struct ThumbnailOptions {
  int maxWidth = 100, maxHeight = 100;
  int quality = 5;
  int background = 228;
};

struct OutputOptions {
  // ---- What is put out, and where ----
  // The listing on show when the output was asked for; null: there is none to put out.
  std::shared_ptr<const Listing> listing;
  // The file (or, for the one-text-file-per-entry output, the folder) the output writes; empty
  // for the outputs that write no file of the user's (printer, clipboard, editor, office).
  QString target;

  // ---- The listing, as the window shows it when the output starts ----
  bool sizesOnly = false;        // the folder-sizes-only mode (option DirSizeOnly)
  bool sizesOnlyNoInfo = false;  // that mode without the folder information columns
  int sizeFormat = 0;            // that mode's size format (the index of its choice, as the page holds it)
  bool folders = true;           // folders are listed (option Folders)
  bool files = true;             // files are listed (option Files)
  bool relativeFolderTitles = false;  // folder headings relative to the listed folder (option DirTitelRelativ)
  bool noSlash = false;          // folder paths without their closing "/" (option NoSlash)
  int listedRows = 0;            // the rows the listing shows in the window: what a sheet's limit is first asked against

  // ---- Formats of the layout page ----
  // The date and time masks the pages (PDF, print) write their header and footer with: the chosen
  // entry when the own format is on, else the first.
  int pageDateFormat = 0;
  int pageTimeFormat = 0;
  bool ownDurationFormat = false;  // the own duration format is on ...
  int durationFormat = 0;          // ... and its entry, as the page holds it (-1: none chosen)
  bool ownNumberFormat = false;    // the own number format is on ...
  int numberFormat = 0;            // ... and its entry (-1: none chosen)

  // ---- HTML ----
  bool htmlLinks = false;       // names and paths as links
  bool htmlForWeb = false;      // paths relative to the listed folder, for a web server
  bool htmlThumbnails = false;  // a picture column (never with folder sizes only)
  bool htmlOwnTemplate = false; // the user's template instead of the built-in one

  // ---- Spreadsheets (Excel, Calc, XLSX) ----
  bool sheetThumbnails = false;
  bool sheetLinks = false;
  bool sheetFixedHeader = false;  // the header row stays while the sheet scrolls
  bool sheetLandscape = false;

  // ---- Text documents (Word, Writer) ----
  bool documentLandscape = false;

  // ---- Clipboard and editor ----
  bool alignWithBlanks = false;  // fields padded or cut to their column widths
  QString columnSeparator;       // between fields; may be empty (TAB) or longer than one character
  QString editor;                // the editor program; "notepad.exe" = the desktop's default

  // ---- Pages and pictures ----
  PageLayoutOptions pageLayout;
  ThumbnailOptions thumbnails;

  // ---- Printing ----
  bool defaultPrinter = false;  // the default printer, without the print dialog

  // ---- Not options: the window's part ----
  QString programTitle;            // the main window's title: the PDF names it as its creator
  OutputWindow* window = nullptr;  // not owned; null: no window
};
