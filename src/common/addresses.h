#pragma once
#include <QString>

// An address that only leads somewhere: web, FTP, SFTP, file and mail addresses. Texts from
// listed files (shortcut targets, document fields) are anyone's, and a "javascript:" or a
// program's own scheme could make a click run something.
bool IsPlainAddress(const QString& address);
