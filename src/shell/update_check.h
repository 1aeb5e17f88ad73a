#pragma once
// The online update check (Extras/Help menu item 24). Steps: build the query (build, version,
// a platform code, language, installation identifier), encipher it into the service's address,
// fetch the one-line answer (at most 64 KiB), compare the builds as numbers and, when the service
// has a newer one and the user agrees, fetch the update archive (at most 512 MiB) into the cache
// folder (LargeWorkFolder), check it as a zip archive and unpack its first entry under a fixed
// name beside it. The unpacked file is never run: the user is told where it lies, as Linux
// installs come from packages. The archive is deleted whatever happens; the main loop goes on.
// The service's version text is shown with its control characters replaced.
#include <QString>

void CheckForUpdate();
// How long the answer may take, in milliseconds (tests shorten it).
extern int UpdateAnswerTimeLimitMs;

// The query text and the request address as the service expects them.
QString UpdateQueryText();
QString UpdateRequestAddress();
// The address of a service: the key store's value of that name under the program's key when set
// (an administrator's or a test's own service), else the text table's.
QString UpdateServiceAddress(const QString& key);
// The build of an answer line: its first comma-separated field, trimmed, when that is a whole
// number of digits only; -1 otherwise.
qint64 AnswerBuild(const QString& answerLine);
// The name the unpacked update gets in the cache folder: "Update" and the entry's own extension when that
// is plain letters and digits, else "Update.bin".
QString UpdateFileName(const QString& entryName);
