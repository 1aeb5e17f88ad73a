/*
 * Lets a script call named members of an object through a COM-style dispatch. ComMemberObject maps
 * lowercase names to DISPIDs (GetIdOfName) and DISPIDs to member functions (Invoke). Invoke wraps
 * each call in a ComCall, which hides the reversed argument order and the property-put value from
 * the member. ComListEnumerator hands out a list's items one at a time.
 */
#include "platform/com/automation_object.h"

namespace {
// Absent arguments get this shared empty value, so Arg can always return a reference.
const ComVariant& EmptyValue() {
  static const ComVariant empty;
  return empty;
}
}  // namespace

ComCall::ComCall(int kind, const ComDispParams& params, ComVariant* result, ComException* exception)
    : kind_(kind), params_(params), result_(result), exception_(exception) {
  count_ = params.count;
  // A put carries its value as an extra argument, which Count and Arg leave out.
  if (IsPut() && count_ > 0) --count_;
}

const ComVariant& ComCall::Arg(int i) const {
  if (i < 0 || i >= count_) return EmptyValue();
  // Arguments are stored last first: of three, Arg(0) is args[2]; in a put, args[0] is the value.
  return params_.args[params_.count - 1 - i].Deref();
}

ComVariant* ComCall::RefArg(int i) const {
  if (i < 0 || i >= count_) return nullptr;
  ComVariant& v = params_.args[params_.count - 1 - i];
  return (v.vt & VT_BYREF) ? v.ref.get() : nullptr;
}

const ComVariant& ComCall::PutValue() const {
  if (!IsPut() || params_.count == 0) return EmptyValue();
  return params_.args[0].Deref();
}

QString ComCall::TextArg(int i, HRESULT* hr) const {
  // A copy is converted, so the caller's argument stays unchanged; on failure the result is empty
  // and hr gives the reason.
  ComVariant v = Arg(i);
  *hr = ComChangeType(v, VT_BSTR);
  return *hr == S_OK ? v.text : QString();
}

std::int64_t ComCall::IntegerArg(int i, HRESULT* hr) const {
  ComVariant v = Arg(i);
  *hr = ComChangeType(v, VT_I8);
  return *hr == S_OK ? v.integer : 0;
}

bool ComCall::BoolArg(int i, HRESULT* hr) const {
  ComVariant v = Arg(i);
  *hr = ComChangeType(v, VT_BOOL);
  return *hr == S_OK && v.integer != 0;
}

void ComCall::SetResult(ComVariant value) {
  if (result_) *result_ = std::move(value);
}

HRESULT ComCall::Throw(const QString& description, const QString& source) {
  if (exception_) {
    exception_->code = DISP_E_EXCEPTION;
    exception_->description = description;
    exception_->source = source;
  }
  return DISP_E_EXCEPTION;
}

HRESULT ComMemberObject::GetIdOfName(const QString& name, DISPID* id) {
  const auto it = ids_.constFind(name.toLower());
  if (it == ids_.constEnd()) {
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  *id = *it;
  return S_OK;
}

HRESULT ComMemberObject::Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                                ComException* exception) {
  const auto it = members_.constFind(id);
  if (it == members_.constEnd()) return DISP_E_MEMBERNOTFOUND;
  // The result is cleared first, so a member that sets nothing returns an empty value.
  if (result) *result = ComVariant();
  ComCall call(kind, params, result, exception);
  return (*it)(call);
}

void ComMemberObject::AddMember(const QString& name, Member member, DISPID id) {
  // Id 0 asks for the next free number; a name added again maps to the newer id.
  if (id == 0) id = next_++;
  ids_.insert(name.toLower(), id);
  members_.insert(id, std::move(member));
}

void ComMemberObject::AddReadOnly(const QString& name, std::function<ComVariant()> getter) {
  AddMember(name, [getter = std::move(getter)](ComCall& call) -> HRESULT {
    // A read-only member refuses assignment as if it did not exist, and refuses any argument.
    if (call.IsPut()) return DISP_E_MEMBERNOTFOUND;
    if (call.Count() > 0) return DISP_E_BADPARAMCOUNT;
    call.SetResult(getter());
    return S_OK;
  });
}

HRESULT ComListEnumerator::Next(ComVariant* item) {
  // S_FALSE marks the end; Reset starts the list again.
  if (next_ >= items_.size()) return S_FALSE;
  *item = items_[next_++];
  return S_OK;
}

HRESULT ComListEnumerator::Reset() {
  next_ = 0;
  return S_OK;
}
