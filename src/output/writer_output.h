#pragma once
#include <QString>
#include <memory>

class ComDispatchObject;
struct OutputOptions;

// The listing typed into a new text document of the office suite ("com.sun.star.ServiceManager"):
// one paragraph per row in Consolas 9, columns aligned by tab stops, the column-header row bold,
// underlined on grey, folder headings bold, folder sums grey, grand totals bold on grey. From the
// window (noAsk 0) the document stays open in the user's office; in a batch run (noAsk 1) our own
// headless office stores it as WriterTargetPath. True when the document was made (in a batch run:
// stored and put in place).
bool ExportWriter(const OutputOptions& options, int noAsk);

// A local path as a file URL: "file://" and the path's bytes, every byte but the unreserved
// characters and "/" percent-encoded (a name that is not UTF-8 keeps its own bytes).
QString MakeFileUrl(const QString& path);
// A new PropertyValue struct (Name, boolean Value) made through the office's bridge, or null.
std::shared_ptr<ComDispatchObject> MakePropertyValue(const QString& name, int value);
// The same with a text Value.
std::shared_ptr<ComDispatchObject> MakeTextPropertyValue(const QString& name, const QString& value);
// A new TabStop struct (Position in 1/100 mm, Alignment, "." decimal, " " fill), or null.
std::shared_ptr<ComDispatchObject> MakeTabStopStruct(int position, int alignment);
