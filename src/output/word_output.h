#pragma once

struct OutputOptions;

// The listing typed into a new Word document through "Word.Application": Consolas 9, columns
// aligned by tab stops, the header row bold and underlined on grey, folder headings bold, sums
// grey, totals bold on grey; entry rows typed eleven lines per call. From the window (noAsk 0)
// Word stays open with the document; in a batch run (noAsk 1) the document is saved as
// WordTargetPath's folder and name with ".docx" (Word 12 and later) or ".doc", and Word quits.
// True when the document was made (in a batch run: saved and put in place).
bool ExportWord(const OutputOptions& options, int noAsk);
