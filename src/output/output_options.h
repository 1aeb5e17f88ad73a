#pragma once
// What an output puts out and how: the listing on show, the target and the options of the output
// pages, taken once when it starts. The window fills the record from its option pages
// (ReadOutputOptions in ui/output_options_window.h), a batch run from its settings; the output
// then reads nothing of the pages while it runs, and nothing can change under it.
//
// The options that decide the form of the rows (folder sizes only, folders and files, headings,
// the formats of numbers, dates and durations) are the listing's own (Listing::options): an
// output writes the listing as it was made and as the window shows it, whatever the option pages
// say by now.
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
  // Shows a file the output has written with the desktop's program for it, waiting for nothing.
  // When the desktop cannot open it, now or later, the window says `lead`, the file and why.
  virtual void ShowWrittenFile(const QString& path, const QString& lead) = 0;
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
