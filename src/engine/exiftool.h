#pragma once
// The image-metadata tool of a listing run (exiftool in its stay-open mode).

// Ends the tool of the run, if one runs: asks it to leave its stay-open mode, gives it 200 ms,
// then ends it by force and forgets it. Always empties ExifToolTags. Returns 0.
int StopExifTool();
