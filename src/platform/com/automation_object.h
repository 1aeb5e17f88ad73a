#pragma once
// What an automation server implements: an object whose members are found by name and called
// with a kind (method, property get, put), arguments and a result. The layer's command strings
// (command_strings.h) reach every object only through this interface; servers of our own
// ("Shell.Application", "WScript.Shell"), bridges to other programs and the recording objects of
// tests all implement it, and register their classes with ComRegisterClass (class_table.h).
//
// An object is held by std::shared_ptr: a copy is a reference, so an object lives while a
// variant, an array, a COMateObject or a server still holds it.
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/com/com_types.h"
#include "platform/com/variant.h"

// What a failing member reports beside DISP_E_EXCEPTION. `fillIn`, when set, completes the texts
// late (it is called before they are read).
struct ComException {
  HRESULT code = S_OK;
  QString source;
  QString description;
  std::function<void(ComException&)> fillIn;
};

// The arguments of one call, kept as the layer passes them: `args` holds them last first, so the
// first argument written is args[count - 1]. A put carries its new value as args[0], named
// DISPID_PROPERTYPUT.
struct ComDispParams {
  ComVariant* args = nullptr;
  int count = 0;
  const DISPID* namedArgs = nullptr;
  int namedCount = 0;
};

class ComDispatchObject {
 public:
  virtual ~ComDispatchObject() = default;
  // The number of a member named `name`, compared without regard to case as automation names
  // are; DISP_E_UNKNOWNNAME when there is none.
  virtual HRESULT GetIdOfName(const QString& name, DISPID* id) = 0;
  // Calls member `id` with a kind of DISPATCH_METHOD, DISPATCH_PROPERTYGET (or both),
  // DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF. `result` may be null when the caller wants
  // none. A failing member returns its code; DISP_E_EXCEPTION comes with `exception` filled.
  virtual HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                         ComException* exception) = 0;
};

// One call as a member of a ComMemberObject sees it: the arguments in the order they were
// written, the put value apart.
class ComCall {
 public:
  ComCall(int kind, const ComDispParams& params, ComVariant* result, ComException* exception);

  int Kind() const { return kind_; }
  bool IsPut() const { return (kind_ & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }
  bool IsGet() const { return (kind_ & DISPATCH_PROPERTYGET) != 0; }
  // Arguments in written order, without a put's value. A by-reference argument is read through
  // its reference; an argument left out ("#optional") is IsMissing().
  int Count() const { return count_; }
  const ComVariant& Arg(int i) const;
  bool Given(int i) const { return i < count_ && !Arg(i).IsMissing(); }
  // The variant a by-reference argument points at (to write back into), else null.
  ComVariant* RefArg(int i) const;
  // A put's new value (empty for other kinds).
  const ComVariant& PutValue() const;
  // Argument i converted to a type; the conversion's code in *hr (S_OK when it worked).
  QString TextArg(int i, HRESULT* hr) const;
  std::int64_t IntegerArg(int i, HRESULT* hr) const;
  bool BoolArg(int i, HRESULT* hr) const;

  void SetResult(ComVariant value);
  // Fails the call with DISP_E_EXCEPTION and a description (the caller's error record keeps it).
  HRESULT Throw(const QString& description, const QString& source = {});

 private:
  int kind_;
  const ComDispParams& params_;
  int count_;
  ComVariant* result_;
  ComException* exception_;
};

// A convenient base for servers of our own: members added by name, found without regard to case.
// A member decides itself which kinds it takes (DISP_E_MEMBERNOTFOUND for the others).
class ComMemberObject : public ComDispatchObject {
 public:
  using Member = std::function<HRESULT(ComCall&)>;
  HRESULT GetIdOfName(const QString& name, DISPID* id) override;
  HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                 ComException* exception) override;

 protected:
  // Adds a member; `id` other than 0 gives it a fixed number (DISPID_NEWENUM for "_NewEnum").
  void AddMember(const QString& name, Member member, DISPID id = 0);
  // A read-only property: answers gets and method calls without arguments.
  void AddReadOnly(const QString& name, std::function<ComVariant()> getter);

 private:
  QHash<QString, DISPID> ids_;  // lower-case name -> number
  QHash<DISPID, Member> members_;
  DISPID next_ = 1;
};

// An enumerator of a collection, as its "_NewEnum" member returns it.
class ComEnumVariant : public ComDispatchObject {
 public:
  // The next element into *item: S_OK, or S_FALSE after the last.
  virtual HRESULT Next(ComVariant* item) = 0;
  virtual HRESULT Reset() = 0;
  HRESULT GetIdOfName(const QString&, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, int, const ComDispParams&, ComVariant*, ComException*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

// An enumerator over a fixed list of values.
class ComListEnumerator : public ComEnumVariant {
 public:
  explicit ComListEnumerator(std::vector<ComVariant> items) : items_(std::move(items)) {}
  HRESULT Next(ComVariant* item) override;
  HRESULT Reset() override;

 private:
  std::vector<ComVariant> items_;
  size_t next_ = 0;
};
