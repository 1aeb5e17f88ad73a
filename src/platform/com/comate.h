#pragma once
// The automation object of the program, COMateObject: one automation interface and the
// operations that drive it by command strings (command_strings.h).
//
// Steps and ownership:
// - ComCreateObject makes an object of a registered class, ComWrapInterface wraps an interface a
//   caller holds, ReadObject and NewEnumerator make objects from results. Each new COMateObject
//   raises the live count and gets a handle; its Release lowers the count, drops the handle and
//   frees the object. Whoever made an object releases it; nothing else frees it.
// - A command operation parses its command, walks the member path and calls the last member;
//   the reads convert the result to their type. Failures come back as results (a code, null, ""
//   or 0) and are kept in the calling thread's error record; nothing is ever shown.
// - Invariant: a handle in a command string reaches an object only while that object is alive;
//   after its Release the same number is refused (E_INVALIDARG), never reused.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/com/automation_object.h"
#include "platform/com/com_types.h"
#include "platform/com/variant.h"

struct ComStatement;
class ComEnumeration;

class COMateObject {
 public:
  COMateObject(const COMateObject&) = delete;
  COMateObject& operator=(const COMateObject&) = delete;

  // The operations, in the order of the table every object carries. `statement` is a prepared
  // statement (ComParseStatement) or null to parse `command`.
  // 1. Calls the member that ends the path as a method; S_OK, S_FALSE when a step of the path gave
  //    no object, else the failing code (E_INVALIDARG for an empty or malformed command).
  HRESULT CallMethod(const QString& command, ComStatement* statement = nullptr);
  // 2. Releases the interface, counts down and frees the object. Returns 0.
  int Release();
  // 3. An enumerator over the collection the path names (its "_NewEnum" member), or null.
  ComEnumeration* NewEnumerator(const QString& command, ComStatement* statement = nullptr);
  // 4. The wrapped interface (a new reference).
  std::shared_ptr<ComDispatchObject> GetDispatch() const { return dispatch_; }
  // 5, 6. Reserved; do nothing.
  int QueryReserved(int) { return 0; }
  int SetReserved(int) { return 0; }
  // 7. A date value as whole seconds since 1 January 1970; 0 on failure.
  int ReadDate(const QString& command, ComStatement* statement = nullptr);
  // 8. The value as a 64-bit integer; 0 on failure.
  std::int64_t ReadInteger(const QString& command, ComStatement* statement = nullptr);
  // 9. The object the path returns as a new COMateObject (live count up), or null when the call
  //    fails or gives no object. Any objectType gives an object; with one other than VT_DISPATCH
  //    the result is asked for as VT_UNKNOWN.
  COMateObject* ReadObject(const QString& command, ComStatement* statement = nullptr, int objectType = VT_DISPATCH);
  // 10. The value as a double; 0 on failure.
  double ReadReal(const QString& command, ComStatement* statement = nullptr);
  // 11. The value as a text; "" on failure.
  QString ReadString(const QString& command, ComStatement* statement = nullptr);
  // 12. The value unconverted, or null on failure.
  std::unique_ptr<ComVariant> ReadVariant(const QString& command, ComStatement* statement = nullptr);
  // 13. Sets the property that ends the path; the command ends in "=" and the value.
  HRESULT WriteProperty(const QString& command, ComStatement* statement = nullptr);
  // 14. The same as a put by reference.
  HRESULT WritePropertyRef(const QString& command, ComStatement* statement = nullptr);

  // The number that names this object in command strings.
  qint64 Handle() const { return handle_; }
  // The object as a command argument: its handle and " As COMateObject".
  QString AsArgument() const;

 private:
  explicit COMateObject(std::shared_ptr<ComDispatchObject> dispatch);
  ~COMateObject() = default;
  HRESULT Command(int kind, const QString& command, ComStatement* statement);
  HRESULT Read(VARTYPE wanted, ComVariant* result, const QString& command, ComStatement* statement);

  std::shared_ptr<ComDispatchObject> dispatch_;
  qint64 handle_ = 0;

  friend COMateObject* ComNewObject(std::shared_ptr<ComDispatchObject> dispatch);
};

// An enumeration made by NewEnumerator; released with Release.
class ComEnumeration {
 public:
  ComEnumeration(const ComEnumeration&) = delete;
  ComEnumeration& operator=(const ComEnumeration&) = delete;
  // The next element as a new COMateObject (null at the end or when it is no object).
  COMateObject* NextObject();
  // The next element as a value (null at the end).
  std::unique_ptr<ComVariant> NextVariant();
  HRESULT Reset();
  int Release();

 private:
  explicit ComEnumeration(std::shared_ptr<ComEnumVariant> enumerator) : enumerator_(std::move(enumerator)) {}
  ~ComEnumeration() = default;
  std::shared_ptr<ComEnumVariant> enumerator_;
  friend class COMateObject;
};

// A new object of the class named by a ProgID ("Shell.Application") or by its class identifier
// in braces; null when the class is not registered, the identifier is malformed, hostFlag is not
// 0 (hosting in a window is not supported) or the class makes no object. initCom is accepted
// for the callers' sake: there is nothing to initialise.
COMateObject* ComCreateObject(const QString& progIdOrClsid, int hostFlag = 0, int initCom = 1);
// A new object for an interface the caller holds (the object holds a reference of its own);
// null for a null interface.
COMateObject* ComWrapInterface(std::shared_ptr<ComDispatchObject> object);
// The object behind the operations above (live count up, handle given).
COMateObject* ComNewObject(std::shared_ptr<ComDispatchObject> dispatch);

// COMateObjects alive now (made and not released).
int ComLiveObjects();

// The calling thread's last failure, empty (code 0) when there was none since the live count
// was last 0.
struct ComErrorRecord {
  HRESULT code = S_OK;
  QString member;
  QString exceptionText;
};
ComErrorRecord ComLastError();

// A variant the layer holds for command strings: its handle in decimal followed by " as variant"
// passes a copy of it, followed by " byref" (optionally with " as TYPE") a reference the member
// can write into. The handle lives as long as this object.
class ComHeldVariant {
 public:
  explicit ComHeldVariant(ComVariant value = {});
  ~ComHeldVariant();
  ComHeldVariant(const ComHeldVariant&) = delete;
  ComHeldVariant& operator=(const ComHeldVariant&) = delete;
  qint64 Handle() const { return handle_; }
  ComVariant& Value() { return *value_; }
  // The handle and " as variant".
  QString AsArgument() const;

 private:
  std::shared_ptr<ComVariant> value_;
  qint64 handle_;
};
