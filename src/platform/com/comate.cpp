/*
 * Implements COMateObject, ComEnumeration and ComHeldVariant on top of ComDispatch. Each
 * COMateObject here is made through ComNewObject, which gives the handle table its own reference
 * to the interface and raises ComLiveCount; Release drops the handle, the reference and the count
 * again. The operations go through Command (method and put kinds) or Read (a get-or-method call
 * with a wanted type); ReadInteger, ReadReal, ReadDate and ReadString then accept only a result of
 * exactly their type.
 */
#include "platform/com/comate.h"

#include <cmath>

#include "platform/com/class_table.h"
#include "platform/com/command_strings.h"
#include "platform/com/state.h"

COMateObject::COMateObject(std::shared_ptr<ComDispatchObject> dispatch) : dispatch_(std::move(dispatch)) {}

COMateObject* ComNewObject(std::shared_ptr<ComDispatchObject> dispatch) {
  if (!dispatch) return nullptr;
  // The object and the handle entry each hold a reference, so the interface lives until both are
  // gone.
  auto* object = new COMateObject(dispatch);
  ComHandleEntry entry;
  entry.object = std::move(dispatch);
  entry.isObject = true;
  object->handle_ = ComAddHandle(std::move(entry));
  ComLiveCount.fetch_add(1);
  return object;
}

COMateObject* ComCreateObject(const QString& progIdOrClsid, int hostFlag, int initCom) {
  (void)initCom;  // nothing to initialise per thread here
  // Checked before the class lookup, so a non-zero hostFlag fails even for a registered class.
  if (hostFlag != 0) {
    ComRecordError(E_INVALIDARG, progIdOrClsid, QStringLiteral("objects are never hosted in a window"));
    return nullptr;
  }
  if (progIdOrClsid.isEmpty()) {
    ComRecordError(E_INVALIDARG, progIdOrClsid);
    return nullptr;
  }
  HRESULT code = S_OK;
  const ComClassFactory factory = ComFindClass(progIdOrClsid, &code);
  if (!factory) {
    ComRecordError(code, progIdOrClsid);
    return nullptr;
  }
  std::shared_ptr<ComDispatchObject> made = factory();
  if (!made) {
    ComRecordError(E_FAIL, progIdOrClsid, QStringLiteral("the class made no object"));
    return nullptr;
  }
  return ComNewObject(std::move(made));
}

COMateObject* ComWrapInterface(std::shared_ptr<ComDispatchObject> object) { return ComNewObject(std::move(object)); }

QString COMateObject::AsArgument() const { return QString::number(handle_) + QStringLiteral(" As COMateObject"); }

int COMateObject::Release() {
  // The handle goes first, so from here on a command string naming this object is refused.
  ComRemoveHandle(handle_);
  dispatch_.reset();
  // Nothing of the object is touched after this line; the count below is a global.
  delete this;
  // The last object gone: every thread's error record goes with it.
  if (ComLiveCount.fetch_sub(1) == 1) ComErrorEpoch.fetch_add(1);
  return 0;
}

HRESULT COMateObject::Command(int kind, const QString& command, ComStatement* statement) {
  if (command.isEmpty() && !statement) {
    ComRecordError(E_INVALIDARG, QString(), QStringLiteral("empty command"));
    return E_INVALIDARG;
  }
  const HRESULT hr = ComDispatch(dispatch_, kind, 0, nullptr, command, statement);
  // ComDispatch returns -1 when a step of the path gave no object; callers of the method and put
  // operations see that as S_FALSE.
  return hr == -1 ? S_FALSE : hr;
}

HRESULT COMateObject::Read(VARTYPE wanted, ComVariant* result, const QString& command, ComStatement* statement) {
  if (command.isEmpty() && !statement) {
    ComRecordError(E_INVALIDARG, QString(), QStringLiteral("empty command"));
    return E_INVALIDARG;
  }
  return ComDispatch(dispatch_, DISPATCH_METHOD | DISPATCH_PROPERTYGET, wanted, result, command, statement);
}

HRESULT COMateObject::CallMethod(const QString& command, ComStatement* statement) {
  return Command(DISPATCH_METHOD, command, statement);
}

HRESULT COMateObject::WriteProperty(const QString& command, ComStatement* statement) {
  return Command(DISPATCH_PROPERTYPUT, command, statement);
}

HRESULT COMateObject::WritePropertyRef(const QString& command, ComStatement* statement) {
  return Command(DISPATCH_PROPERTYPUTREF, command, statement);
}

std::int64_t COMateObject::ReadInteger(const QString& command, ComStatement* statement) {
  ComVariant r;
  // Any failing code, or a result not of the asked type, gives 0.
  if (Read(VT_I8, &r, command, statement) < 0 || r.vt != VT_I8) return 0;
  return r.integer;
}

double COMateObject::ReadReal(const QString& command, ComStatement* statement) {
  ComVariant r;
  if (Read(VT_R8, &r, command, statement) < 0 || r.vt != VT_R8) return 0;
  return r.real;
}

int COMateObject::ReadDate(const QString& command, ComStatement* statement) {
  ComVariant r;
  if (Read(VT_DATE, &r, command, statement) < 0 || r.vt != VT_DATE) return 0;
  // An automation date counts days, with the time as a fraction; subtracting 25569 days moves the
  // origin to 1 January 1970 and 86400 turns days into seconds, so 25570.5 gives 1.5 × 86400 =
  // 129600.
  return std::int32_t(std::llround((r.real - 25569.0) * 86400.0));
}

QString COMateObject::ReadString(const QString& command, ComStatement* statement) {
  ComVariant r;
  if (Read(VT_BSTR, &r, command, statement) < 0 || r.vt != VT_BSTR) return {};
  // The text up to its terminator, as a string the caller reads.
  const qsizetype end = r.text.indexOf(QChar(0));
  if (end >= 0) r.text.truncate(end);
  return r.text;
}

COMateObject* COMateObject::ReadObject(const QString& command, ComStatement* statement, int objectType) {
  ComVariant r;
  // Any objectType other than VT_DISPATCH asks for VT_UNKNOWN; both kinds carry the object in the
  // same pointer.
  const VARTYPE wanted = objectType == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
  if (Read(wanted, &r, command, statement) < 0 || !r.object) return nullptr;
  return ComNewObject(std::move(r.object));
}

std::unique_ptr<ComVariant> COMateObject::ReadVariant(const QString& command, ComStatement* statement) {
  auto v = std::make_unique<ComVariant>();
  if (Read(0, v.get(), command, statement) < 0) return nullptr;
  return v;
}

ComEnumeration* COMateObject::NewEnumerator(const QString& command, ComStatement* statement) {
  ComVariant collection;
  if (Read(VT_DISPATCH, &collection, command, statement) < 0 || !collection.object) return nullptr;
  ComVariant made;
  ComException exception;
  // The collection is asked for its enumerator by DISPID_NEWENUM with no arguments, as a
  // get-or-method call.
  const HRESULT hr = collection.object->Invoke(DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, ComDispParams(),
                                               &made, &exception);
  if (hr < 0) {
    ComRecordError(hr, QStringLiteral("_NewEnum"), exception.description);
    return nullptr;
  }
  // Deref follows a by-reference result; only an object that is a ComEnumVariant can be
  // enumerated, anything else is DISP_E_TYPEMISMATCH.
  auto enumerator = std::dynamic_pointer_cast<ComEnumVariant>(made.Deref().object);
  if (!enumerator) {
    ComRecordError(DISP_E_TYPEMISMATCH, QStringLiteral("_NewEnum"));
    return nullptr;
  }
  return new ComEnumeration(std::move(enumerator));
}

COMateObject* ComEnumeration::NextObject() {
  ComVariant item;
  if (enumerator_->Next(&item) != S_OK) return nullptr;
  const ComVariant& v = item.Deref();
  // An element that is no object is still consumed: the next call moves past it.
  if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.object) return nullptr;
  return ComNewObject(v.object);
}

std::unique_ptr<ComVariant> ComEnumeration::NextVariant() {
  auto item = std::make_unique<ComVariant>();
  if (enumerator_->Next(item.get()) != S_OK) return nullptr;
  return item;
}

HRESULT ComEnumeration::Reset() { return enumerator_->Reset(); }

int ComEnumeration::Release() {
  delete this;
  return 0;
}

// The value is shared with the handle entry, so a "byref" argument written by a member changes
// what Value() returns.
ComHeldVariant::ComHeldVariant(ComVariant value) : value_(std::make_shared<ComVariant>(std::move(value))) {
  ComHandleEntry entry;
  entry.variant = value_;
  handle_ = ComAddHandle(std::move(entry));
}

ComHeldVariant::~ComHeldVariant() { ComRemoveHandle(handle_); }

QString ComHeldVariant::AsArgument() const { return QString::number(handle_) + QStringLiteral(" as variant"); }
