#pragma once
// Inside the office module: the connection's state and the objects that stand for UNO values in
// command strings.
//
// Steps and ownership:
// - Bootstrap once: the local runtime (types, reflection, converter, connector) from the office's
//   bootstrap file. It lives until the process ends; the module is never unloaded.
// - Connect: a pipe connection and a binary bridge to the office's component context; the remote
//   service manager and the office's Invocation factory are kept with it. A listener on the
//   bridge clears `Connection.alive` when the office ends or closes the pipe; every later call
//   then fails at once.
// - Objects: UnoObject wraps an interface of the office; its Invocation adapter (made by the
//   office) is made at its first call. UnoStruct holds a struct value here and sets its fields
//   locally. Both are held by shared_ptr; whoever holds the last reference releases the proxy.
// Invariant: every call that may reach the office goes through Guarded (uno_objects.cpp), which
// times it for the program's watchdog and turns every UNO exception into a result code.
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/reflection/XIdlReflection.hpp>
#include <com/sun/star/script/XTypeConverter.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <QString>
#include <memory>

#include "platform/com/automation_object.h"
#include "platform/uno/uno_module.h"

namespace uno_bridge {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;

struct LocalRuntime {
  Reference<css::uno::XComponentContext> context;
  Reference<css::reflection::XIdlReflection> reflection;
  Reference<css::script::XTypeConverter> converter;
  UnoModuleHost host;
};
// Never destroyed: at the process's end the office's runtime may be gone before our statics, and
// a proxy released then would reach freed memory.
extern LocalRuntime& Local;

struct Connection {
  Reference<css::bridge::XBridge> bridge;
  Reference<css::uno::XComponentContext> context;
  Reference<css::lang::XMultiComponentFactory> serviceManager;
  Reference<css::lang::XSingleServiceFactory> invocationFactory;
  bool alive = false;
};
extern Connection& Office;

// QString and OUString are both UTF-16.
inline rtl::OUString ToUno(const QString& s) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}
inline QString FromUno(const rtl::OUString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getStr()), qsizetype(s.getLength()));
}
inline rtl::OUString Ascii(const char* s) { return rtl::OUString::createFromAscii(s); }

// The service manager object for command strings: the office's, with "Bridge_GetStruct".
std::shared_ptr<ComDispatchObject> NewServiceManagerObject();

}  // namespace uno_bridge
