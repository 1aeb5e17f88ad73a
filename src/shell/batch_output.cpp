#include "shell/batch_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/run_folder_names.h"
#include "engine/exiftool_configuration.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/calc_output.h"
#include "output/clipboard_editor.h"
#include "output/excel_output.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/output_options.h"
#include "output/pdf_output.h"
#include "output/print_list.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/text_per_file.h"
#include "output/word_output.h"
#include "output/writer_output.h"
#include "output/xlsx_output.h"
#include "output/xml_dirlist.h"
#include "platform/termination.h"
#include "shell/error_report.h"

namespace {

// Runs an output with no questions asked; true when it put the list out.
using BatchCall = bool (*)(const OutputOptions&);

struct BatchKind {
  const char* kind;
  const char* extensions;  // accepted extensions, the default first; null: the kind writes no file
  bool hasTarget;          // the output writes to the target (a file, or the folder of "files")
  const bool* installed;   // the office program it drives; null: needs none
  bool picksExtension;     // the output chooses the file's extension itself
  BatchCall call;          // null while this output is not part of the program
};

// One row per kind. An output plugs in by putting its call in the last field.
const BatchKind BatchKinds[] = {
    {"clipboard", nullptr, false, nullptr, false, [](const OutputOptions& o) { return CopyListToClipboard(o, 1); }},
    {"notepad", nullptr, false, nullptr, false, [](const OutputOptions& o) { return OpenListInEditor(o, 1); }},
    // The default printer, without the print dialog.
    {"defaultprinter", nullptr, false, nullptr, false,
     [](const OutputOptions& o) {
       OutputOptions own = o;
       own.defaultPrinter = true;
       return PrintList(own, 1);
     }},
    {"pdf", "pdf", true, nullptr, false, [](const OutputOptions& o) { return ExportPdf(o, 1); }},
    {"html", "htm html", true, nullptr, false, [](const OutputOptions& o) { return ExportHtml(o, 1); }},
    // The office kinds need a program that answers, not the desktop's choice of one.
    {"word", "doc docx docm", true, nullptr, true, [](const OutputOptions& o) { return ExportWord(o, 1); }},
    {"writer", "odt", true, nullptr, false, [](const OutputOptions& o) { return ExportWriter(o, 1); }},
    {"excel", "xls xlsx xlsm", true, nullptr, true, [](const OutputOptions& o) { return ExportExcel(o, 1); }},
    {"calc", "ods", true, nullptr, false, [](const OutputOptions& o) { return ExportCalc(o, 1); }},
    {"text", "txt", true, nullptr, false, [](const OutputOptions& o) { return ExportSeparatedText(o, QStringLiteral("\t"), 1); }},
    {"textsemi", "txt", true, nullptr, false, [](const OutputOptions& o) { return ExportSeparatedText(o, QStringLiteral(";"), 1); }},
    {"csv", "csv", true, nullptr, false, [](const OutputOptions& o) { return ExportCsv(o, QStringLiteral(";"), 1); }},
    {"csvcomma", "csv", true, nullptr, false, [](const OutputOptions& o) { return ExportCsv(o, QStringLiteral(","), 1); }},
    {"xml", "xml", true, nullptr, false, [](const OutputOptions& o) { return ExportXmlDirList(o, 1); }},
    {"xlsx", "xlsx", true, nullptr, false, [](const OutputOptions& o) { return ExportXlsxViaWriter(o, 1); }},
    {"files", nullptr, true, nullptr, false, [](const OutputOptions& o) { return ExportTextPerFile(o, 1); }},
};

const BatchKind* FindKind(const QString& kind) {
  for (const BatchKind& k : BatchKinds)
    if (kind == QLatin1String(k.kind)) return &k;
  return nullptr;
}

// Nothing was put out: one line, "no output was made", the path concerned (when there is one)
// and why.
int Refuse(const QString& path, const QString& why) {
  PrintFailure(QStringLiteral("no output was made"), path, why);
  return 2;
}

QString Quoted(const QString& text) { return u'"' + text + u'"'; }

// The kinds that stream to standard output: text made row by row. HTML is not among them: its
// thumbnails and relative links need a folder beside the page.
bool StreamsToStandardOutput(const QString& kind) {
  for (const char* k : {"text", "textsemi", "csv", "csvcomma", "xml"})
    if (kind == QLatin1String(k)) return true;
  return false;
}

// The exit code of a run whose standard output was closed by its reader, as shell tools end
// (128 + SIGPIPE).
constexpr int ClosedPipeExit = 141;

// Why the listing of this run cannot be put out (the folder concerned, and the reason); an empty
// reason when it was made whole. An output of a stopped or failed listing would pass a part of
// the folder (or an older table) for the whole.
struct Problem {
  QString path, why;
};
// A failure of the list table: its sentence, the database's path and the reason on lines of
// their own; false for any other failure.
bool TableProblem(const QString& failure, Problem* problem) {
  const QStringList parts = failure.split(QStringLiteral("\r\n"));
  if (parts.size() < 3 || !parts[1].startsWith(u'/')) return false;
  QString what = parts[0].trimmed();
  if (what.endsWith(u'.')) what.chop(1);
  if (!what.isEmpty()) what[0] = what[0].toLower();
  *problem = {parts[1], what + QStringLiteral(": ") + parts.mid(2).join(u' ')};
  return true;
}

Problem ListingProblem(const Listing* listing) {
  const QString failure = listing ? listing->failure.trimmed() : QString();
  const QString folder = listing ? listing->folder : QString();
  const ListingEnd end = listing ? listing->end : ListingNotMade;
  if (end == ListingComplete) return {};
  if (Problem table; end != ListingStopped && TableProblem(failure, &table)) return table;
  switch (end) {
    case ListingStopped: return {folder, QStringLiteral("the listing was stopped before its end")};
    case ListingTableFailed:
      return {folder, failure.isEmpty() ? QStringLiteral("the list could not be written to the temporary database") : failure};
    default:
      if (StartArgFolder.isEmpty()) return {QString(), QStringLiteral("the command line names no folder to list")};
      return {StartArgFolder, failure.isEmpty() ? QStringLiteral("the folder could not be listed")
                                                : QStringLiteral("the folder could not be listed: ") + failure};
  }
}

// The end of an output of `listing` that was made: 0 when it is complete; else each loss the
// output recorded as one line on stderr, and 3.
int Made(const Listing& listing) {
  // What the listing could not read first, one line each, as find names them; then each program
  // that could not give files their values.
  for (const UnreadEntry& unread : listing.unread)
    PrintFailure(QStringLiteral("the output is incomplete"), QString(), UnreadEntryLine(unread));
  for (const ToolLoss& loss : listing.toolLosses)
    PrintFailure(QStringLiteral("the output is incomplete"), QString(), ToolLossLine(loss));
  // exiftool ran without the configuration file others may have changed: its values are not what
  // that file would have made them.
  const QString configuration = TakeExifToolConfigurationNote();
  if (!configuration.isEmpty())
    PrintFailure(QStringLiteral("the output is incomplete"), QString(), T(Text::TXT00148c) + u' ' + configuration);
  const std::vector<OutputLoss>& losses = OutputLosses();
  for (const OutputLoss& loss : losses)
    PrintFailure(QStringLiteral("the output is incomplete"), QString(), OutputLossLine(loss, QStringLiteral("first: ")));
  return losses.empty() && listing.unread.empty() && listing.toolLosses.empty() && configuration.isEmpty() ? 0 : 3;
}

// The output record of a batch run: the options of its settings, the listing it made and the
// target named.
OutputOptions BatchOptions(const OutputOptions& settings, const std::shared_ptr<const Listing>& listing,
                           const QString& target) {
  OutputOptions o = settings;
  o.listing = listing;
  o.target = target;
  // A batch run has no window.
  o.window = nullptr;
  return o;
}

// The output's own reason, as the last part of the line.
QString Because() {
  const QString why = ExportFailure.trimmed();
  return why.isEmpty() ? QString() : QStringLiteral(": ") + why;
}

// A text kind streamed to standard output ("-", or a name of the very pipe, file or terminal
// it is): no file is saved, and the settings keep the output's own file name.
int RunToStandardOutput(const BatchKind& k, const std::shared_ptr<const Listing>& listing, const OutputOptions& settings) {
  if (!StreamsToStandardOutput(BatchOutputKind))
    return Refuse(QString(), QStringLiteral("the ") + Quoted(BatchOutputKind) +
                                 QStringLiteral(" output cannot go to standard output; text, textsemi, csv, csvcomma and xml can"));
  const Problem listingProblem = ListingProblem(listing.get());
  if (!listingProblem.why.isEmpty()) return Refuse(listingProblem.path, listingProblem.why);
  ExportFailure.clear();
  ClearOutputLosses();
  StandardOutputClosed = false;
  const bool done = k.call(BatchOptions(settings, listing, StandardOutputTarget));
  if (StandardOutputClosed) return ClosedPipeExit;
  if (!done)
    return Refuse(QString(), QStringLiteral("the ") + Quoted(BatchOutputKind) + QStringLiteral(" output to standard output failed") +
                                 Because());
  return Made(*listing);
}

}  // namespace

int RefuseBatchOutput(const QString& path, const QString& why) { return Refuse(path, why); }

bool NamesStandardOutput(const QString& target) {
  if (target == StandardOutputTarget) return true;
  // A standard output that was closed stands in as /dev/null: a name is not it.
  if (StandardOutputWasClosed()) return false;
  struct stat out{}, named{};
  return !target.isEmpty() && ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(NativePath(target).c_str(), &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

QString CompleteBatchTarget(const QString& kind, const QString& target) {
  const BatchKind* k = FindKind(kind);
  if (!k || !k->hasTarget) return QString();
  // Standard output, a device, a pipe or a socket is the target as named: an extension would
  // make a new file beside it.
  struct stat st{};
  if (NamesStandardOutput(target) ||
      (::stat(NativePath(target).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return target;
  if (!k->extensions) return WithSlash(target.isEmpty() ? QStringLiteral("/") : target);
  const QStringList accepted = QString::fromLatin1(k->extensions).split(u' ');
  const QString lower = target.toLower();
  for (const QString& extension : accepted)
    if (lower.endsWith(u'.' + extension)) return target;
  QString completed = target;
  while (completed.endsWith(u'/')) completed.chop(1);
  return completed + u'.' + accepted.first();
}

int RunBatchOutput(const std::shared_ptr<const Listing>& listing, const OutputOptions& settings) {
  MarkStep();
  if (BatchOutputKind.isEmpty())
    return Refuse(QString(), QStringLiteral("the batch parameter names no output kind (output,KIND,TARGET)"));
  const BatchKind* k = FindKind(BatchOutputKind);
  if (!k) return Refuse(QString(), Quoted(BatchOutputKind) + QStringLiteral(" is not an output kind"));
  if (k->hasTarget && NamesStandardOutput(BatchOutputTarget)) return RunToStandardOutput(*k, listing, settings);
  const QString target = CompleteBatchTarget(BatchOutputKind, BatchOutputTarget);
  if (k->hasTarget) {
    if (!k->extensions && IsRootFolder(target)) return Refuse(QString(), QStringLiteral("the \"files\" output needs a target folder"));
    if (!target.startsWith(u'/')) return Refuse(target, QStringLiteral("the target is not an absolute path"));
    // Line breaks are refused in the names Tabulon writes: a list of names would break there.
    if (target.contains(u'\n') || target.contains(u'\r'))
      return Refuse(target, QStringLiteral("the target holds a line break, which Tabulon does not write into a file name"));
    if (!IsLocalPath(target)) return Refuse(target, QStringLiteral("the target holds a null character"));
    // A run's stand-in goes once that run and its programs are gone, with what was put there.
    const QString standIn = StandInRefusal(target);
    if (!standIn.isEmpty()) return Refuse(QString(), standIn);
  }
  if (!k->call || (k->installed && !*k->installed))
    return Refuse(target, QStringLiteral("the ") + Quoted(BatchOutputKind) + QStringLiteral(" output is not available in this version"));
  const Problem listingProblem = ListingProblem(listing.get());
  if (!listingProblem.why.isEmpty()) return Refuse(listingProblem.path, listingProblem.why);
  ExportFailure.clear();
  ClearOutputLosses();
  if (!k->hasTarget) {
    const bool done = k->call(BatchOptions(settings, listing, QString()));
    if (BatchOutputKind == u"defaultprinter")
      return done ? Made(*listing) : Refuse(QString(), QStringLiteral("printing failed") + Because());
    return done ? Made(*listing)
                : Refuse(QString(), QStringLiteral("the ") + Quoted(BatchOutputKind) + QStringLiteral(" output failed") + Because());
  }

  const QString folder = k->extensions ? ParentFolder(target) : target;
  // The text files must not land among the listed files: refused before any folder is made.
  if (!k->extensions && OutputRootInsideListing(folder, *listing))
    return Refuse(folder, QStringLiteral("the folder lies inside the listed folder"));
  {
    // Made where missing, each level reached by the rule of every save (common/file_save): a
    // link of another user on the way is not followed.
    SaveFolder made(folder);
    if (!made.Open(true)) {
      if (made.ErrorNumber() != 0)
        return Refuse(made.FailedLevel(), QStringLiteral("the folder could not be created: ") + ErrorText(made.ErrorNumber()));
      return Refuse(QString(), made.Error());
    }
  }
  const QString failed = QStringLiteral("the ") + Quoted(BatchOutputKind) + QStringLiteral(" output failed");
  if (!k->extensions) {
    // One text file after another: a signal stops the output between two files, and once the
    // files written are in place it ends the run.
    HoldTermination();
    const bool done = k->call(BatchOptions(settings, listing, target));
    ReleaseTermination();
    return done ? Made(*listing) : Refuse(target, failed + Because());
  }
  // The target once in place is the run's result: a signal from the moment it is named on no
  // longer ends the run (it would leave the new file and say that the run was ended). The
  // result is taken from that commit, not from a look at the path afterwards, which a folder
  // another user swapped would answer for another place.
  const CommitWatch committed(target, HoldTermination, [](bool placed) {
    if (!placed) ReleaseTermination();
  });
  const bool done = k->call(BatchOptions(settings, listing, target));
  if (!done) return Refuse(target, failed + Because());
  if (!k->picksExtension && !committed.Placed())
    return Refuse(target, failed + QStringLiteral(": the output put no file in place"));
  return Made(*listing);
}
