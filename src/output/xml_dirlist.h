#pragma once

struct OutputOptions;

// The listing as an XML tree of folders (`directory`) and entries (`file`, one attribute per
// column) below the root `dirlist`, written to options.target. Not in the folder-sizes-only
// mode. True when the file was written.
bool ExportXmlDirList(const OutputOptions& options, int noAsk);
