// The objects of the office module: an office interface driven through the office's Invocation
// adapter, a struct value held here, and the service manager with "Bridge_GetStruct"; with the
// conversions between the layer's values and UNO's.
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XExactName.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/reflection/XIdlArray.hpp>
#include <com/sun/star/reflection/XIdlField2.hpp>
#include <com/sun/star/script/CannotConvertException.hpp>
#include <com/sun/star/script/XInvocation2.hpp>

#include <QHash>
#include <QSet>
#include <vector>

#include "platform/uno/uno_internal.h"

namespace uno_bridge {
namespace {

using css::uno::Sequence;
using css::uno::TypeClass;

// ---- Member names ----

// One number per member name (compared without regard to case) for the whole run, so that
// finding a name never asks the office.
QHash<QString, DISPID> nameIds;
std::vector<QString> names;

DISPID IdOf(const QString& name) {
  const QString key = name.toLower();
  const auto it = nameIds.constFind(key);
  if (it != nameIds.constEnd()) return *it;
  names.push_back(name);
  const DISPID id = DISPID(names.size());
  nameIds.insert(key, id);
  return id;
}

// The office's spelling of a name ("formula" is "Formula") and whether it is a property. Learnt
// once per name from the first object that knows it; office names keep one meaning across its
// objects, and a member that fails under the learnt name is looked up again on its own object.
struct ExactName {
  rtl::OUString exact;
  int property = -1;  // -1 not asked yet
};
QHash<QString, ExactName> exactNames;

// ---- Calls into the office ----

void Begin() {
  if (Local.host.callBegins) Local.host.callBegins();
}
void End() {
  if (Local.host.callEnds) Local.host.callEnds();
}

QString MessageOf(const css::uno::Exception& e) { return FromUno(e.Message).trimmed(); }

HRESULT Fail(ComException* exception, HRESULT code, const QString& text) {
  if (exception) {
    exception->code = code;
    exception->description = text;
  }
  return code;
}

// Runs `call` timed for the watchdog and turns every exception into a result: DISP_E_EXCEPTION
// with the office's message, DISP_E_MEMBERNOTFOUND for a name the object does not have.
template <typename Call>
HRESULT Guarded(ComException* exception, Call call) {
  if (!Office.alive) return Fail(exception, DISP_E_EXCEPTION, QStringLiteral("the connection to the office is gone"));
  Begin();
  HRESULT hr = S_OK;
  try {
    call();
  } catch (const css::reflection::InvocationTargetException& e) {
    css::uno::Exception target;
    const QString text = (e.TargetException >>= target) ? MessageOf(target) : MessageOf(e);
    const rtl::OUString type = e.TargetException.getValueTypeName();
    hr = Fail(exception, DISP_E_EXCEPTION, text.isEmpty() ? FromUno(type) : FromUno(type) + QStringLiteral(": ") + text);
  } catch (const css::beans::UnknownPropertyException& e) {
    hr = Fail(exception, DISP_E_MEMBERNOTFOUND, MessageOf(e));
  } catch (const css::script::CannotConvertException& e) {
    hr = Fail(exception, DISP_E_TYPEMISMATCH, MessageOf(e));
  } catch (const css::lang::IllegalArgumentException& e) {
    hr = Fail(exception, DISP_E_EXCEPTION, QStringLiteral("illegal argument: ") + MessageOf(e));
  } catch (const css::lang::DisposedException& e) {
    Office.alive = false;
    hr = Fail(exception, DISP_E_EXCEPTION, QStringLiteral("the office has ended: ") + MessageOf(e));
  } catch (const css::uno::Exception& e) {
    // A bridge that broke down mid-call says so with a runtime exception of its own.
    hr = Fail(exception, DISP_E_EXCEPTION, MessageOf(e));
  } catch (const std::exception& e) {
    hr = Fail(exception, DISP_E_EXCEPTION, QString::fromLocal8Bit(e.what()));
  }
  End();
  return hr;
}

// ---- Values ----

class UnoObject;
class UnoStruct;
HRESULT ToAny(const ComVariant& value, Any* out);
ComVariant FromAny(const Any& value);

ComVariant Plain(VARTYPE vt, std::int64_t integer) {
  ComVariant v;
  v.vt = vt;
  v.integer = integer;
  return v;
}

ComVariant Real(VARTYPE vt, double real) {
  ComVariant v;
  v.vt = vt;
  v.real = real;
  return v;
}

ComVariant Text(const QString& text) {
  ComVariant v;
  v.vt = VT_BSTR;
  v.text = text;
  return v;
}

ComVariant ObjectValue(std::shared_ptr<ComDispatchObject> object) {
  ComVariant v;
  v.vt = VT_DISPATCH;
  v.object = std::move(object);
  return v;
}

bool IsLeftOut(const ComVariant& v) {
  return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.integer == std::int64_t(DISP_E_PARAMNOTFOUND)) ||
         ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && !v.object);
}

// A sequence of the elements' own type when they all share one struct type (what office methods
// take: PropertyValue[], TabStop[]), else of Any. Empty elements are left out: one void element
// would make the whole argument fail its conversion.
HRESULT ToSequence(const ComSafeArray& array, Any* out) {
  std::vector<Any> elements;
  for (const ComVariant& e : array.elements) {
    if (IsLeftOut(e.Deref())) continue;
    Any a;
    const HRESULT hr = ToAny(e, &a);
    if (hr != S_OK) return hr;
    elements.push_back(a);
  }
  bool oneStruct = !elements.empty();
  for (const Any& a : elements)
    if (a.getValueTypeClass() != TypeClass::TypeClass_STRUCT || a.getValueType() != elements.front().getValueType())
      oneStruct = false;
  if (oneStruct) {
    try {
      const auto arrayClass = Local.reflection->forName(Ascii("[]") + elements.front().getValueTypeName());
      if (arrayClass.is()) {
        Any sequence;
        arrayClass->createObject(sequence);
        const auto access = arrayClass->getArray();
        access->realloc(sequence, sal_Int32(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i) access->set(sequence, sal_Int32(i), elements[i]);
        *out = sequence;
        return S_OK;
      }
    } catch (const css::uno::Exception&) {
      // Falls back to a sequence of Any, which the office converts itself where it can.
    }
  }
  *out <<= Sequence<Any>(elements.data(), sal_Int32(elements.size()));
  return S_OK;
}

class UnoObject : public ComDispatchObject {
 public:
  explicit UnoObject(Any value) : value_(std::move(value)) {}
  const Any& Value() const { return value_; }
  HRESULT GetIdOfName(const QString& name, DISPID* id) override {
    *id = IdOf(name);
    return S_OK;
  }
  HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result, ComException* exception) override;

 protected:
  HRESULT Resolve(const QString& name, bool needKind, bool fresh, ExactName* resolved, ComException* exception);
  HRESULT Call(const QString& name, int kind, const Sequence<Any>& args, const Any& putValue, bool fresh,
               ComVariant* result, ComException* exception);
  // The two short roads (see "Direct calls"); S_FALSE when the road does not lead to the member.
  HRESULT CallDirect(const QString& name, int kind, Sequence<Any> args, const Any& putValue, ComVariant* result,
                     ComException* exception);
  HRESULT CallProperty(const QString& name, bool put, const Any& putValue, ComVariant* result, ComException* exception);

  Any value_;
  Reference<css::script::XInvocation2> invocation_;
  Reference<css::beans::XPropertySet> propertySet_;
  bool propertySetAsked_ = false;
};

class UnoStruct : public ComDispatchObject {
 public:
  explicit UnoStruct(Any value) : value_(std::move(value)) {}
  const Any& Value() const { return value_; }
  HRESULT GetIdOfName(const QString& name, DISPID* id) override {
    *id = IdOf(name);
    return S_OK;
  }
  HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result, ComException* exception) override;

 private:
  Any value_;
};

HRESULT ToAny(const ComVariant& value, Any* out) {
  const ComVariant& v = value.Deref();
  if (v.vt & VT_ARRAY) return v.array ? ToSequence(*v.array, out) : (*out = Any(), S_OK);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
      *out = Any();
      return S_OK;
    case VT_BOOL:
      *out <<= bool(v.integer != 0);
      return S_OK;
    case VT_I1:
      *out <<= sal_Int8(v.integer);
      return S_OK;
    case VT_UI1:
    case VT_I2:
      *out <<= sal_Int16(v.integer);
      return S_OK;
    case VT_UI2:
      *out <<= sal_uInt16(v.integer);
      return S_OK;
    case VT_I4:
    case VT_INT:
      *out <<= sal_Int32(v.integer);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      *out <<= sal_uInt32(v.integer);
      return S_OK;
    case VT_I8:
      *out <<= sal_Int64(v.integer);
      return S_OK;
    case VT_UI8:
      *out <<= sal_uInt64(v.integer);
      return S_OK;
    case VT_R4:
      *out <<= float(v.real);
      return S_OK;
    case VT_R8:
    case VT_DATE:
      *out <<= v.real;
      return S_OK;
    case VT_BSTR:
      *out <<= ToUno(v.text);
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (!v.object) {
        *out <<= Reference<css::uno::XInterface>();
        return S_OK;
      }
      // Objects of the office go back as themselves, structs as their value.
      if (const auto* o = dynamic_cast<const UnoObject*>(v.object.get())) {
        *out = o->Value();
        return S_OK;
      }
      if (const auto* s = dynamic_cast<const UnoStruct*>(v.object.get())) {
        *out = s->Value();
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

ComVariant FromAny(const Any& a) {
  switch (a.getValueTypeClass()) {
    case TypeClass::TypeClass_BOOLEAN:
      return Plain(VT_BOOL, *static_cast<const sal_Bool*>(a.getValue()) ? VARIANT_TRUE : VARIANT_FALSE);
    case TypeClass::TypeClass_BYTE:
      return Plain(VT_I1, *static_cast<const sal_Int8*>(a.getValue()));
    case TypeClass::TypeClass_SHORT:
      return Plain(VT_I2, *static_cast<const sal_Int16*>(a.getValue()));
    case TypeClass::TypeClass_UNSIGNED_SHORT:
      return Plain(VT_UI2, *static_cast<const sal_uInt16*>(a.getValue()));
    case TypeClass::TypeClass_LONG:
    case TypeClass::TypeClass_ENUM:
      return Plain(VT_I4, *static_cast<const sal_Int32*>(a.getValue()));
    case TypeClass::TypeClass_UNSIGNED_LONG:
      return Plain(VT_UI4, *static_cast<const sal_uInt32*>(a.getValue()));
    case TypeClass::TypeClass_HYPER:
      return Plain(VT_I8, *static_cast<const sal_Int64*>(a.getValue()));
    case TypeClass::TypeClass_UNSIGNED_HYPER:
      return Plain(VT_UI8, std::int64_t(*static_cast<const sal_uInt64*>(a.getValue())));
    case TypeClass::TypeClass_FLOAT:
      return Real(VT_R4, *static_cast<const float*>(a.getValue()));
    case TypeClass::TypeClass_DOUBLE:
      return Real(VT_R8, *static_cast<const double*>(a.getValue()));
    case TypeClass::TypeClass_CHAR:
      return Text(QString(QChar(*static_cast<const sal_Unicode*>(a.getValue()))));
    case TypeClass::TypeClass_STRING:
      return Text(FromUno(*static_cast<const rtl::OUString*>(a.getValue())));
    case TypeClass::TypeClass_TYPE:
      return Text(FromUno(static_cast<const css::uno::Type*>(a.getValue())->getTypeName()));
    case TypeClass::TypeClass_STRUCT:
    case TypeClass::TypeClass_EXCEPTION:
      return ObjectValue(std::make_shared<UnoStruct>(a));
    case TypeClass::TypeClass_INTERFACE: {
      const auto* ref = static_cast<const Reference<css::uno::XInterface>*>(a.getValue());
      return ObjectValue(ref && ref->is() ? std::make_shared<UnoObject>(a) : nullptr);
    }
    case TypeClass::TypeClass_SEQUENCE: {
      Sequence<Any> items;
      try {
        Local.converter->convertTo(a, cppu::UnoType<Sequence<Any>>::get()) >>= items;
      } catch (const css::uno::Exception&) {
        return ComVariant();
      }
      auto array = std::make_shared<ComSafeArray>();
      array->elementType = VT_VARIANT;
      for (const Any& item : items) array->elements.push_back(FromAny(item));
      ComVariant v;
      v.vt = VT_ARRAY | VT_VARIANT;
      v.array = std::move(array);
      return v;
    }
    default:
      return ComVariant();
  }
}

// The positional arguments of a call in written order, without a put's value; arguments left out
// at the end are dropped, left out in the middle they are void.
HRESULT Arguments(const ComDispParams& params, bool put, Sequence<Any>* args, Any* putValue) {
  const int listed = put && params.count > 0 ? params.count - 1 : params.count;
  int given = listed;
  while (given > 0 && IsLeftOut(params.args[params.count - given].Deref()) &&
         params.args[params.count - given].Deref().vt == VT_ERROR)
    --given;
  args->realloc(given);
  Any* out = args->getArray();
  for (int i = 0; i < given; ++i) {
    const HRESULT hr = ToAny(params.args[params.count - 1 - i], &out[i]);
    if (hr != S_OK) return hr;
  }
  if (put && params.count > 0) return ToAny(params.args[0], putValue);
  return S_OK;
}

HRESULT UnoObject::Resolve(const QString& name, bool needKind, bool fresh, ExactName* resolved,
                           ComException* exception) {
  const QString key = name.toLower();
  ExactName known = fresh ? ExactName() : exactNames.value(key);
  HRESULT hr = S_OK;
  if (known.exact.isEmpty()) {
    hr = Guarded(exception, [&] {
      Reference<css::beans::XExactName> names(invocation_, css::uno::UNO_QUERY);
      known.exact = names.is() ? names->getExactName(ToUno(name)) : ToUno(name);
    });
    if (hr != S_OK) return hr;
    if (known.exact.isEmpty())
      return Fail(exception, DISP_E_MEMBERNOTFOUND, QStringLiteral("the office object has no member ") + name);
  }
  if (needKind && known.property < 0) {
    hr = Guarded(exception, [&] { known.property = invocation_->hasProperty(known.exact) ? 1 : 0; });
    if (hr != S_OK) return hr;
  }
  if (!fresh) exactNames.insert(key, known);
  *resolved = known;
  return S_OK;
}

HRESULT UnoObject::Call(const QString& name, int kind, const Sequence<Any>& args, const Any& putValue, bool fresh,
                        ComVariant* result, ComException* exception) {
  const bool put = kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  const bool get = kind & DISPATCH_PROPERTYGET;
  ExactName member;
  HRESULT hr = Resolve(name, get && !args.hasElements(), fresh, &member, exception);
  if (hr != S_OK) return hr;
  Any returned;
  if (put) {
    if (args.hasElements()) return Fail(exception, DISP_E_BADPARAMCOUNT, name + QStringLiteral(" takes no index"));
    hr = Guarded(exception, [&] { invocation_->setValue(member.exact, putValue); });
  } else if (get && !args.hasElements() && member.property == 1) {
    hr = Guarded(exception, [&] { returned = invocation_->getValue(member.exact); });
  } else if (kind & DISPATCH_METHOD || args.hasElements()) {
    hr = Guarded(exception, [&] {
      Sequence<sal_Int16> outIndex;
      Sequence<Any> outValues;
      returned = invocation_->invoke(member.exact, args, outIndex, outValues);
    });
  } else {
    return Fail(exception, DISP_E_MEMBERNOTFOUND, name + QStringLiteral(" is no property"));
  }
  if (hr == S_OK && result) *result = FromAny(returned);
  return hr;
}

// ---- Direct calls ----
//
// Every call could go through the office's Invocation adapter of its object, but making that
// adapter costs two trips and the office's introspection of the object for every new object (a
// cell, a row). Two shorter roads come first where they surely lead to the member:
// 1. the interface type the object came as (the return type of the member that gave it): its
//    methods, and for a property its getter or setter, are called straight through local
//    reflection, one trip;
// 2. a property of the object's property set: one trip for its XPropertySet, one for the value,
//    converted here to the property's type (learnt once per object type and name).
// A name that road 2 does not know on a type is remembered, so it goes to the adapter at once
// next time. Learnt facts are by interface type, which fixes the methods; a property a type's
// objects do not all have fails on road 2 and still reaches the adapter.

// Methods of interface types by "type|road|name|arguments"; a null one: there is none.
// Property types by "type|name", and "type|name" pairs that are no property of the set.
// The office's objects and types among them live as long as the process, as the runtime's own
// do (uno_connection.cpp): destroyed at its exit, after the office runtime had freed its own
// tables and locks, they would release themselves into freed memory.
QHash<QString, Reference<css::reflection::XIdlMethod>>& typeMethods = *new QHash<QString, Reference<css::reflection::XIdlMethod>>;
QHash<QString, css::uno::Type>& propertyTypes = *new QHash<QString, css::uno::Type>;
QSet<QString> noProperty;

Reference<css::reflection::XIdlMethod> MethodOf(const rtl::OUString& type, const QString& name, int road, int argCount) {
  const QString key = FromUno(type) + u'|' + QString::number(road) + u'|' + name.toLower() + u'|' + QString::number(argCount);
  const auto known = typeMethods.constFind(key);
  if (known != typeMethods.constEnd()) return *known;
  Reference<css::reflection::XIdlMethod> found;
  try {
    const auto cls = Local.reflection->forName(type);
    if (cls.is() && cls->getTypeClass() == TypeClass::TypeClass_INTERFACE) {
      // road 0: the method itself; 1: a property's getter; 2: its setter
      const QString wanted = road == 1 ? QStringLiteral("get") + name : road == 2 ? QStringLiteral("set") + name : name;
      for (const auto& m : cls->getMethods())
        if (FromUno(m->getName()).compare(wanted, Qt::CaseInsensitive) == 0 && m->getParameterTypes().getLength() == argCount) {
          found = m;
          break;
        }
    }
  } catch (const css::uno::Exception&) {
  }
  typeMethods.insert(key, found);
  return found;
}

HRESULT UnoObject::CallDirect(const QString& name, int kind, Sequence<Any> args, const Any& putValue, ComVariant* result,
                              ComException* exception) {
  if (value_.getValueTypeClass() != TypeClass::TypeClass_INTERFACE) return S_FALSE;
  const bool put = kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  const rtl::OUString type = value_.getValueTypeName();
  Reference<css::reflection::XIdlMethod> method;
  if (put) {
    if (args.hasElements()) return S_FALSE;
    method = MethodOf(type, name, 2, 1);
    if (method.is()) args = Sequence<Any>(&putValue, 1);
  } else if ((kind & DISPATCH_PROPERTYGET) && !args.hasElements()) {
    method = MethodOf(type, name, 1, 0);
    if (!method.is()) method = MethodOf(type, name, 0, 0);
  } else {
    method = MethodOf(type, name, 0, args.getLength());
  }
  if (!method.is()) return S_FALSE;
  try {
    const auto parameters = method->getParameterTypes();
    Any* a = args.getArray();
    for (sal_Int32 i = 0; i < args.getLength(); ++i) {
      const css::uno::Type wanted(parameters[i]->getTypeClass(), parameters[i]->getName());
      if (a[i].getValueType() != wanted) a[i] = Local.converter->convertTo(a[i], wanted);
    }
  } catch (const css::uno::Exception&) {
    return S_FALSE;  // the adapter converts with the object's own knowledge
  }
  Any returned;
  bool unfit = false;
  const HRESULT hr = Guarded(exception, [&] {
    try {
      returned = method->invoke(value_, args);
    } catch (const css::lang::IllegalArgumentException&) {
      unfit = true;  // said by reflection, not by the office: the arguments do not fit
    }
  });
  if (unfit) return S_FALSE;
  if (hr == S_OK && result) *result = FromAny(returned);
  return hr;
}

HRESULT UnoObject::CallProperty(const QString& name, bool put, const Any& putValue, ComVariant* result,
                                ComException* exception) {
  if (value_.getValueTypeClass() != TypeClass::TypeClass_INTERFACE) return S_FALSE;
  const QString typeName = FromUno(value_.getValueTypeName());
  const ExactName learnt = exactNames.value(name.toLower());
  const rtl::OUString exact = learnt.exact.isEmpty() ? ToUno(name) : learnt.exact;
  const QString key = typeName + u'|' + FromUno(exact);
  if (noProperty.contains(key)) return S_FALSE;
  HRESULT hr = S_OK;
  if (!propertySetAsked_) {
    propertySetAsked_ = true;
    hr = Guarded(exception, [&] { propertySet_.set(value_, css::uno::UNO_QUERY); });
    if (hr != S_OK) return hr;
  }
  if (!propertySet_.is()) {
    noProperty.insert(key);
    return S_FALSE;
  }
  bool unknown = false;
  // The set's own list decides: some objects answer a get of a name they lack with void.
  if (!propertyTypes.contains(key)) {
    hr = Guarded(exception, [&] {
      try {
        const auto info = propertySet_->getPropertySetInfo();
        if (info.is() && info->hasPropertyByName(exact)) propertyTypes.insert(key, info->getPropertyByName(exact).Type);
        else unknown = true;
      } catch (const css::beans::UnknownPropertyException&) {
        unknown = true;
      }
    });
    if (hr != S_OK) return hr;
  }
  if (unknown) {
    noProperty.insert(key);
    return S_FALSE;
  }
  Any value = putValue;
  if (put) {
    const css::uno::Type wanted = propertyTypes.value(key);
    // An Any-typed property takes the value as it is.
    if (wanted.getTypeClass() != TypeClass::TypeClass_ANY && value.getValueType() != wanted) {
      try {
        value = Local.converter->convertTo(value, wanted);
      } catch (const css::uno::Exception&) {
        return S_FALSE;
      }
    }
  }
  Any returned;
  hr = Guarded(exception, [&] {
    try {
      if (put) propertySet_->setPropertyValue(exact, value);
      else returned = propertySet_->getPropertyValue(exact);
    } catch (const css::beans::UnknownPropertyException&) {
      unknown = true;
    }
  });
  if (unknown) {
    noProperty.insert(key);
    return S_FALSE;
  }
  if (hr == S_OK && result && !put) *result = FromAny(returned);
  return hr;
}

HRESULT UnoObject::Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                          ComException* exception) {
  if (id < 1 || id > DISPID(names.size())) return DISP_E_MEMBERNOTFOUND;
  const QString name = names[size_t(id - 1)];
  const bool put = kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  Sequence<Any> args;
  Any putValue;
  HRESULT hr = Arguments(params, put, &args, &putValue);
  if (hr != S_OK) return Fail(exception, hr, QStringLiteral("an argument of ") + name + QStringLiteral(" has no office type"));
  if (!invocation_.is()) {
    hr = CallDirect(name, kind, args, putValue, result, exception);
    if (hr != S_FALSE) return hr;
    if (put || ((kind & DISPATCH_PROPERTYGET) && !args.hasElements())) {
      hr = CallProperty(name, put, putValue, result, exception);
      if (hr != S_FALSE) return hr;
    }
    // The office's own adapter: it knows the object's members, so each call is one trip.
    hr = Guarded(exception, [&] {
      const Sequence<Any> wrapped(&value_, 1);
      // The Invocation service is made through this factory interface only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      invocation_.set(Office.invocationFactory->createInstanceWithArguments(wrapped), css::uno::UNO_QUERY_THROW);
#pragma GCC diagnostic pop
    });
    if (hr != S_OK) return hr;
  }
  hr = Call(name, kind, args, putValue, false, result, exception);
  if (hr != DISP_E_MEMBERNOTFOUND && hr != DISP_E_EXCEPTION) return hr;
  // A learnt spelling or kind that does not fit this object: ask the object itself.
  const ExactName learnt = exactNames.value(name.toLower());
  ExactName own;
  ComException ignored;
  if (!Office.alive || Resolve(name, true, true, &own, &ignored) != S_OK ||
      (own.exact == learnt.exact && own.property == learnt.property))
    return hr;
  ComException second;
  const HRESULT again = Call(name, kind, args, putValue, true, result, &second);
  if (exception && again != S_OK) *exception = second;
  return again;
}

HRESULT UnoStruct::Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result,
                          ComException* exception) {
  if (id < 1 || id > DISPID(names.size())) return DISP_E_MEMBERNOTFOUND;
  const QString name = names[size_t(id - 1)];
  const bool put = kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  const int positional = put && params.count > 0 ? params.count - 1 : params.count;
  if (positional > 0) return Fail(exception, DISP_E_BADPARAMCOUNT, name + QStringLiteral(" takes no arguments"));
  // Fields are set here, in this process: a struct is a value, not an object of the office.
  try {
    const auto type = Local.reflection->forName(value_.getValueTypeName());
    Reference<css::reflection::XIdlField2> field;
    if (type.is())
      for (const auto& f : type->getFields())
        if (FromUno(f->getName()).compare(name, Qt::CaseInsensitive) == 0) field.set(f, css::uno::UNO_QUERY);
    if (!field.is()) return Fail(exception, DISP_E_MEMBERNOTFOUND, QStringLiteral("the struct has no field ") + name);
    if (!put) {
      if (result) *result = FromAny(field->get(value_));
      return S_OK;
    }
    Any value;
    const HRESULT hr = ToAny(params.args[0], &value);
    if (hr != S_OK) return Fail(exception, hr, QStringLiteral("the value of ") + name + QStringLiteral(" has no office type"));
    const auto fieldType = field->getType();
    const css::uno::Type wanted(fieldType->getTypeClass(), fieldType->getName());
    if (value.getValueType() != wanted) value = Local.converter->convertTo(value, wanted);
    field->set(value_, value);
    return S_OK;
  } catch (const css::script::CannotConvertException& e) {
    return Fail(exception, DISP_E_TYPEMISMATCH, MessageOf(e));
  } catch (const css::uno::Exception& e) {
    return Fail(exception, DISP_E_EXCEPTION, MessageOf(e));
  }
}

// The office's service manager, with the member the automation bridge of the office adds on
// Windows: "Bridge_GetStruct(name)" makes a struct of that type.
const QLatin1String StructMember{"Bridge_GetStruct"};

class ServiceManagerObject : public UnoObject {
 public:
  ServiceManagerObject() : UnoObject(Any(Office.serviceManager)) {}
  HRESULT Invoke(DISPID id, int kind, const ComDispParams& params, ComVariant* result, ComException* exception) override {
    if (id >= 1 && id <= DISPID(names.size()) &&
        names[size_t(id - 1)].compare(StructMember, Qt::CaseInsensitive) == 0)
      return GetStruct(params, result, exception);
    return UnoObject::Invoke(id, kind, params, result, exception);
  }

 private:
  HRESULT GetStruct(const ComDispParams& params, ComVariant* result, ComException* exception) {
    if (params.count != 1) return DISP_E_BADPARAMCOUNT;
    const ComVariant& v = params.args[0].Deref();
    if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    try {
      const auto type = Local.reflection->forName(ToUno(v.text));
      if (!type.is() || type->getTypeClass() != TypeClass::TypeClass_STRUCT)
        return Fail(exception, DISP_E_EXCEPTION, v.text + QStringLiteral(" is no struct type of the office"));
      Any made;
      type->createObject(made);
      if (result) *result = ObjectValue(std::make_shared<UnoStruct>(made));
      return S_OK;
    } catch (const css::uno::Exception& e) {
      return Fail(exception, DISP_E_EXCEPTION, MessageOf(e));
    }
  }
};

}  // namespace

std::shared_ptr<ComDispatchObject> NewServiceManagerObject() { return std::make_shared<ServiceManagerObject>(); }

}  // namespace uno_bridge
