#pragma once
// The mail readers of the document block: the header block of ".eml" messages, and of ".msg"
// files, which are turned into a MIME header block by our converter (tabulon-mail-converter, a
// wrapper over Email::Outlook::Message installed beside the program) when they are compound
// files and scanned for UTF-16 header texts otherwise. Encoded words (RFC 2047) are decoded.
//
// Steps of a ".msg" compound file: a run folder of its own under WorkDir (tool_run_folder.h)
// gets a link "TempMail.msg" to the file (nothing is copied); the converter writes
// "TempMail.eml" there within MailConverterLimitMs and under an address-space limit; that file is
// read like any ".eml"; the folder goes with the run, so an earlier message's header is never
// taken for this one's.
#include <QString>
#include <string_view>

// The header lines of a message file (at most its first MiB) into MailHeaders. 1 when the file
// is a regular file of more than 0 bytes, else 0 (MailHeaders then stays empty).
int ReadEmlHeaders(const QString& path);
// The same over a message's first bytes.
void ReadEmlHeaderData(std::string_view data);
// A ".msg" file into MailHeaders; 1 when it was read (also when nothing was found), else 0.
int ReadMsgMailHeaders(const QString& path);
// The UTF-16 scan of a ".msg" file that is no compound file (its first 196,608 bytes).
void ScanUtf16MailHeaders(std::string_view data);

// The text with its encoded words ("=?charset?B|Q?data?=") decoded: UTF-8 for the charset
// "utf-8", Windows-1252 for any other. Blanks between words stay; a word of another encoding
// vanishes; an incomplete word stays as it stands.
QString DecodeMimeWords(const QString& text);
// Quoted-printable data decoded to bytes and read as UTF-8 (`utf8`) or Windows-1252, up to the
// first zero byte. "=" CR LF is a soft line break; a "=" not followed by two hexadecimal digits
// stays as it stands.
QString DecodeQuotedPrintable(const QString& text, bool utf8);

// The mail reader of the document block: DocumentValues from the file's headers.
void ReadMailDocument(const QString& path, bool msgFile);

// The file name of our ".msg" converter, found beside the program first (FindTool).
QString MailConverterName();
