/*
 * Keeps the process-wide table of automation classes in ComClasses, keyed by lower-cased ProgID
 * and guarded by ComClassMutex. Once past ComRegisterClass's argument check, each public function
 * takes the mutex and registers the built-in classes on first use, so every lookup, registration
 * and removal sees them. Lookups by "{…}" compare against the stored upper-case identifier.
 */
#include "platform/com/class_table.h"

#include <QUuid>

#include "platform/com/office_bridge.h"
#include "platform/com/script_shell.h"
#include "platform/com/shell_application.h"

namespace {
// Name-based identifiers: a ProgID always gets the same one.
const QUuid ClassNamespace(0x6d1b6a52, 0x4c1e, 0x4f0b, 0x9a, 0x57, 0x2e, 0x8f, 0x41, 0x03, 0xc2, 0x7d);

// A version-5 (name-based) UUID of the lower-cased ProgID, so "WScript.Shell" and "wscript.shell"
// get the same identifier; braces and upper case give the form ComFindClass compares against.
QString DerivedClassId(const QString& progId) {
  return QUuid::createUuidV5(ClassNamespace, progId.toLower()).toString(QUuid::WithBraces).toUpper();
}

// Exactly "{8-4-4-4-12}" with hexadecimal digits.
bool IsWellFormedClassId(const QString& text) {
  // Length 38 is 32 digits, 4 dashes and 2 braces; counting the opening brace as 0, the dashes sit
  // at 9, 14, 19 and 24.
  if (text.size() != 38 || !text.startsWith(u'{') || !text.endsWith(u'}')) return false;
  for (int i = 1; i < 37; ++i) {
    const QChar c = text[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != u'-' : !(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'))) return false;
  }
  return true;
}

void Insert(const QString& progId, ComClassFactory factory, const QString& clsid) {
  ComClasses.insert(progId.toLower(), ComClassEntry{progId, clsid.isEmpty() ? DerivedClassId(progId) : clsid.toUpper(),
                                                    std::move(factory)});
}

// Called with ComClassMutex held.
void RegisterBuiltInClasses() {
  if (ComBuiltInClassesRegistered) return;
  ComBuiltInClassesRegistered = true;
  Insert(QStringLiteral("Shell.Application"), [] { return NewShellApplication(); }, {});
  Insert(QStringLiteral("WScript.Shell"), [] { return NewScriptShell(); }, {});
  Insert(QStringLiteral("com.sun.star.ServiceManager"), [] { return NewOfficeServiceManager(); }, {});
}
}  // namespace

QString ComRegisterClass(const QString& progId, ComClassFactory factory, const QString& clsid) {
  if (progId.isEmpty() || !factory || (!clsid.isEmpty() && !IsWellFormedClassId(clsid))) return {};
  QMutexLocker lock(&ComClassMutex);
  // Built-ins go in first, so a caller registering one of their ProgIDs replaces it instead of
  // being overwritten later.
  RegisterBuiltInClasses();
  Insert(progId, std::move(factory), clsid);
  return ComClasses.value(progId.toLower()).clsid;
}

bool ComUnregisterClass(const QString& progId) {
  QMutexLocker lock(&ComClassMutex);
  RegisterBuiltInClasses();
  // The once-flag is already set, so a removed built-in stays removed.
  return ComClasses.remove(progId.toLower()) > 0;
}

ComClassFactory ComFindClass(const QString& progIdOrClsid, HRESULT* code) {
  QMutexLocker lock(&ComClassMutex);
  RegisterBuiltInClasses();
  *code = REGDB_E_CLASSNOTREG;
  if (progIdOrClsid.startsWith(u'{')) {
    if (!IsWellFormedClassId(progIdOrClsid)) {
      *code = CO_E_CLASSSTRING;
      return {};
    }
    const QString wanted = progIdOrClsid.toUpper();
    // A linear scan of every entry; when two ProgIDs were given the same identifier, whichever the
    // hash visits first is found.
    for (const ComClassEntry& entry : std::as_const(ComClasses))
      if (entry.clsid == wanted) {
        *code = S_OK;
        return entry.factory;
      }
    return {};
  }
  const auto it = ComClasses.constFind(progIdOrClsid.toLower());
  if (it == ComClasses.constEnd()) return {};
  *code = S_OK;
  return it->factory;
}

QString ComClassIdOf(const QString& progId) {
  QMutexLocker lock(&ComClassMutex);
  RegisterBuiltInClasses();
  return ComClasses.value(progId.toLower()).clsid;
}
