#pragma once
// The table of automation classes: each ProgID (compared without regard to case) has a fixed
// class identifier and a factory that makes its objects. "Shell.Application", "WScript.Shell" and
// "com.sun.star.ServiceManager" (office_bridge.h) are built in; other parts of the program and tests register theirs. "{…}" of a registered class
// finds it; any other identifier finds nothing.
#include <QString>

#include "platform/com/state.h"

// Registers a class, replacing one of the same ProgID. `clsid` is "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", or empty for one derived from the ProgID (the same in every run). Returns the
// class identifier.
QString ComRegisterClass(const QString& progId, ComClassFactory factory, const QString& clsid = {});
// Removes a class; false when it was not registered.
bool ComUnregisterClass(const QString& progId);
// The factory of a ProgID or "{CLSID}"; null with the reason in *code (REGDB_E_CLASSNOTREG for an
// unknown class, CO_E_CLASSSTRING for a malformed identifier).
ComClassFactory ComFindClass(const QString& progIdOrClsid, HRESULT* code);
// The class identifier of a registered ProgID, "" for none.
QString ComClassIdOf(const QString& progId);
