#include "shell/batch_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/folders.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/paths.h"
#include "common/rc4.h"
#include "engine/listing.h"
#include "engine/listing_host.h"
#include "engine/listing_start.h"
#include "output/html_template.h"
#include "output/output_options.h"
#include "output/print.h"
#include "pdf/pdf_writer.h"
#include "platform/display_probe.h"
#include "platform/gui/app.h"
#include "platform/gui/requester.h"
#include "platform/instance.h"
#include "shell/batch_output.h"
#include "shell/error_report.h"
#include "shell/single_instance.h"
#include "shell/startup.h"
#include "shell/tool_programs.h"
#include "ui/settings.h"
#include "ui/settings_table.h"

namespace {

// What the run holds that its end gives back, in the order it was taken.
struct BatchScope {
  bool applicationMade = false;
  bool foldersMade = false;
  bool toolsPrepared = false;
  int instanceHandle = -1;

  ~BatchScope() {
    if (toolsPrepared) ReleaseToolPrograms();
    if (foldersMade) CleanWorkDir();
    if (instanceHandle >= 0) CloseNamedMutex(instanceHandle);
    if (applicationMade) GuiClose();
    ReleaseInstanceMutex();
  }
};

// The file the list options are read from: the configuration given, else the settings file.
QString OptionsFile() { return StartArgConfigFile.isEmpty() ? SettingsFilePath() : StartArgConfigFile; }

// Whether the file starts with the UTF-8 byte-order mark (the settings reader then reads it as
// UTF-8, else as Windows-1252).
bool StartsWithByteOrderMark(const QString& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  unsigned char head[3] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
}

// The first identifiers no column has, and how many more there are.
QString UnknownColumnsText(const ListSettings& list, bool fromWindows1252) {
  QStringList shown;
  for (const QString& identifier : list.unknownColumns) shown << u'"' + IdentifierForLine(identifier, fromWindows1252) + u'"';
  QString text = shown.join(QStringLiteral(", "));
  if (list.unknownColumnCount > list.unknownColumns.size())
    text += QStringLiteral(" and %1 more").arg(list.unknownColumnCount - list.unknownColumns.size());
  return text;
}

// The services the listing and the outputs read: dates, the printer library, the PDF writer,
// the locale's formats. Nothing of the window's look (fonts, colours, pictures, cursors).
void PrepareServices() {
  SetupDateLibrary();
  Print_InitLibrary();
  PdfModuleInit();
  WindowsVersionCode = 104;
  ReadLocaleValues();
  PrepareDatabaseDriver();
  InstallErrorHandler();
  MarkStep();
}

}  // namespace

bool KindNeedsDisplay(const QString& kind) { return kind == u"notepad" || kind == u"clipboard"; }

QString IdentifierForLine(const QString& identifier, bool fromWindows1252) {
  // A file may hold an identifier of millions of characters: a line names it by its start. Each
  // character shown comes from at most four of the identifier's (a byte each, read as
  // Windows-1252), so this much of it gives one more than the line shows, and a sequence its end
  // cuts short lies beyond them.
  constexpr qsizetype MostShown = 80;
  const QStringView head = QStringView(identifier).left(4 * (MostShown + 1) + 3);
  QByteArray bytes;
  for (qsizetype i = 0; i < head.size(); ++i) {
    const char16_t u = head[i].unicode();
    if (u >= 0xDC80 && u <= 0xDCFF) {
      bytes += char(u - 0xDC00);
    } else if (QChar::isHighSurrogate(u) && i + 1 < head.size() && head[i + 1].isLowSurrogate()) {
      bytes += head.mid(i, 2).toUtf8();  // a character beyond the first 65536, whole
      ++i;
    } else if (fromWindows1252 && u >= 0x80) {
      bytes += EncodeWindows1252(QString(head[i]));
    } else {
      bytes += QString(head[i]).toUtf8();
    }
  }
  // Valid UTF-8 runs as text, every other byte as \xNN; the line is cut only between them. Such a
  // byte is one character of the identifier, whole however near the cut it stands.
  QString out;
  qsizetype shown = 0;  // characters of the identifier
  bool cut = head.size() < identifier.size();
  for (qsizetype i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    QString piece;
    if (length > 0 && i + length <= bytes.size()) {
      QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      piece = decoder.decode(bytes.mid(i, length));
      if (decoder.hasError() || piece.isEmpty() || piece.contains(QChar::ReplacementCharacter)) piece.clear();
    }
    const bool escaped = piece.isEmpty();
    if (escaped) piece = QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, u'0');
    if (shown == MostShown) {
      cut = true;
      break;
    }
    out += piece;
    ++shown;
    i += escaped ? 1 : length;
  }
  if (cut) out += QChar(0x2026);
  return out;
}

int RunBatch(int argc, char** argv, const EarlyArguments& early) {
  // Nobody answers a question in a batch run, not even about a parameter: everything goes to
  // stderr, and the toolkit is not started yet.
  SetRequestersNonBlocking(true);
  SetErrorReportToStderr(true);
  QStringList parameters = CommandLineParameters(early.beforeOptionsEnd, argv);
  const qsizetype literalFrom = early.beforeOptionsEnd < argc ? parameters.size() : -1;
  parameters += early.afterOptions;
  BatchScope scope;
  if (const int code = ReadCommandLine(parameters, literalFrom)) return code;

  // A program on the user's screen without a display that answers would wait for one for good.
  if (KindNeedsDisplay(BatchOutputKind)) {
    QString why;
    if (!DisplayReachable(&why))
      return RefuseBatchOutput(QString(), QStringLiteral("the \"") + BatchOutputKind +
                                              QStringLiteral("\" output needs the user's display, and none can be reached: ") + why);
  }

  // Only printing draws; everything else needs no GUI application at all.
  BatchAppOpen(argv[0], BatchOutputKind == u"defaultprinter");
  scope.applicationMade = true;
  PrepareServices();

  QString failedFolder, folderReason;
  if (!SetupFolders(&failedFolder, &folderReason)) {
    // The message box's parts, which a batch run says as one line.
    QString text = T(Text::TXT00006);
    if (!failedFolder.isEmpty()) text += QStringLiteral("\r\n") + DisplayPath(failedFolder);
    if (!folderReason.isEmpty()) text += QStringLiteral("\r\n") + folderReason;
    MessageRequester(T(Text::TXT00001), text, ReqOk | ReqIconError);
    return 1;
  }
  scope.foldersMade = true;
  PrepareErrorReportFile();
  // A batch run is not carried out while another instance runs with this work folder.
  AnotherInstanceRunning = CheckSingleInstance(T(Text::Program_Name).left(1)) == 1;
  if (AnotherInstanceRunning) return HandToRunningInstance(int(parameters.size()));
  bool existed = false;
  scope.instanceHandle = CreateNamedMutex(T(Text::Program_Name), true, &existed);
  PrepareMediaLibrary();
  FillPaperSizeTable();

  // The settings: the configuration's list options, or the stored ones.
  const QString optionsFile = OptionsFile();
  SettingsRecords records;
  QString failedFile, why;
  bool refused = false;
  if (!ReadRunSettingsRecords(StartArgConfigFile, &records, &failedFile, &why, &refused)) {
    // Columns, titles and options the files do not ask for would pass for the list asked for;
    // settings that are there but cannot be read (a folder without read permission) are no
    // first start. Settings others may have changed (the editor a run starts among them) are
    // not read at all.
    const bool configuration = !StartArgConfigFile.isEmpty() && failedFile == StartArgConfigFile;
    return RefuseBatchOutput(failedFile, (refused         ? QStringLiteral("the settings are not read: ")
                                          : configuration ? QStringLiteral("the list configuration could not be read: ")
                                                          : QStringLiteral("the settings could not be read: ")) +
                                             why);
  }
  EnsureColumnList();
  ApplyProgramWideValues(records);
  scope.toolsPrepared = true;
  PrepareToolPrograms();
  PrepareHtmlTemplate(false);

  // The listing: the command line's folder, with a host that shows and asks nothing; what it
  // could not do is said on stderr with the output.
  const ListingOptions listingOptions = ListingOptionsOf(records, StartArgFolder);
  // Identifiers no column has are left out; when they were all it named, there is no list.
  const QStringList& unknown = records.list.unknownColumns;
  const bool fromWindows1252 = !StartsWithByteOrderMark(optionsFile);
  const bool anyColumn = listingOptions.sizesOnly ||
                         std::any_of(listingOptions.chosenColumns.begin(), listingOptions.chosenColumns.end(),
                                     [](const ColumnDefinition* d) { return d != nullptr; });
  if (!unknown.isEmpty() && !anyColumn)
    return RefuseBatchOutput(optionsFile, QStringLiteral("No column is chosen: the column identifiers it names are unknown: ") +
                                              UnknownColumnsText(records.list, fromWindows1252));
  std::shared_ptr<const Listing> listing;
  if (!StartArgFolder.isEmpty()) {
    // The folder the window would show as the next listing's; the listing keeps its own.
    StartFolder = StartArgFolder;
    QuietListingHost quiet;
    listing = StartListing(listingOptions, quiet);
  }

  OutputOptions options = OutputOptionsOf(records);
  options.programTitle = T(Text::Program_Name);
  int code = RunBatchOutput(listing, options);
  if ((code == 0 || code == 3) && !unknown.isEmpty()) {
    PrintFailure(QStringLiteral("the output is incomplete"), optionsFile,
                 QStringLiteral("unknown column identifiers were left out: ") + UnknownColumnsText(records.list, fromWindows1252));
    code = 3;
  }
  // The configuration becomes the stored settings only once it gave the output asked for: a
  // file that failed leaves the settings of later runs as they were. A copy that cannot be made
  // (a read-only home) is no loss of the output.
  if ((code == 0 || code == 3) && !StartArgConfigFile.isEmpty()) CopyOverSettingsFile(StartArgConfigFile);
  return code;
}
