#pragma once
// Which content reader an entry gets. For each entry the engine runs at most one of four
// branches, the first whose test holds: documents, images, audio, video. Each test is the
// branch's wish flag of the run (DocumentDataWanted, ImageTagsWanted, MediaDataWanted) and the
// entry's extension in the branch's list; a file whose extension is in two lists (3gp, 3g2) takes
// the first branch that wants it.
#include <QString>

enum class ContentBranch { None, Document, Image, Audio, Video };

// "/" + the extension in lower case + "/" ("/jpg/"; "//" for a name without extension).
QString EntryExtensionText(const QString& name);

bool IsDocumentExtensionText(const QString& extensionText);
bool IsImageExtensionText(const QString& extensionText);
bool IsAudioExtensionText(const QString& extensionText);
bool IsVideoExtensionText(const QString& extensionText);

// The branch of a file entry under the wish flags of the current run (subfolders get none).
ContentBranch ChooseContentBranch(const QString& extensionText);
