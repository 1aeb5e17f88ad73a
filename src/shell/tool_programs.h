#pragma once
// The outside programs and carried data the listing needs, made ready at start-up and let go at
// shutdown. The tools themselves come from the system (exiftool on PATH, the media library);
// nothing is written out.

// Start-up, before the main window (first instance only): the media library and its handle.
void PrepareMediaLibrary();
// Start-up, after the settings: ends the image-metadata tools a crashed run left behind (only
// those recorded in the work folder and still the same processes), removes the run folders of
// the document tools such a run left there and the pipe sockets its office left in /tmp, removes
// the editor's files of the list that are a day old, unpacks the file-signature
// table, and gives the automation layer's "Shell.Application" the engine's two detail readers.
void PrepareToolPrograms();
// Shutdown: ends a tool still running and unloads the media library.
void ReleaseToolPrograms();
