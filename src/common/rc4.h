#pragma once
// The RC4 stream cipher (the published one: the same key bytes give the standard keystream) and
// the query text of the update service, which expects its query enciphered this way.
#include <QByteArray>
#include <QString>
#include <cstdint>

// Key schedule: key byte i is the low byte of the key's UTF-16 unit (i modulo its length).
void Rc4PrepareKey(const QString& keyText);
// XORs every byte of the block with the keystream of the prepared key.
void Rc4ApplyKeystream(QByteArray& block);
// Both in one; deciphering is the same call.
void Rc4Crypt(QByteArray& block, const QString& keyText);
// The text in Windows-1252 ("?" for what it cannot hold), enciphered together with one zero byte
// after it, and its first n bytes (n = the text's length) in standard Base64.
QString ScrambleToBase64(const QString& text, const QString& keyText);
// The text as Windows-1252 bytes; a character the code page lacks becomes "?".
QByteArray EncodeWindows1252(const QString& text);
