// The module's table: the local runtime, the connection to an office and its end.
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/reflection/theCoreReflection.hpp>
#include <com/sun/star/script/Converter.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>

#include "platform/uno/uno_internal.h"

namespace uno_bridge {

LocalRuntime& Local = *new LocalRuntime;
Connection& Office = *new Connection;

namespace {

// Clears `alive` when the bridge goes: the office ended, crashed or closed the pipe.
class BridgeWatch : public cppu::WeakImplHelper1<css::lang::XEventListener> {
 public:
  void SAL_CALL disposing(const css::lang::EventObject&) override { Office.alive = false; }
};

QString ExceptionText(const css::uno::Exception& e) { return FromUno(e.Message); }

void Begin() {
  if (Local.host.callBegins) Local.host.callBegins();
}
void End() {
  if (Local.host.callEnds) Local.host.callEnds();
}

// The hooks are replaced on every call, even when the runtime is already up and the call returns
// true at once. A failed start clears the context, so a later call tries again from the beginning.
bool Bootstrap(const QString& fundamentalRc, const UnoModuleHost& host, QString* why) {
  Local.host = host;
  if (Local.context.is()) return true;
  try {
    // The office's own bootstrap chain: its unorc finds the type libraries and services.
    rtl::Bootstrap::set(Ascii("URE_BOOTSTRAP"), ToUno(QStringLiteral("vnd.sun.star.pathname:") + fundamentalRc));
    // The context must come first: reflection and the converter are both obtained from it.
    Local.context = cppu::defaultBootstrap_InitialComponentContext();
    Local.reflection = css::reflection::theCoreReflection::get(Local.context);
    Local.converter = css::script::Converter::create(Local.context);
    return true;
  } catch (const css::uno::Exception& e) {
    Local.context.clear();
    if (why) *why = QStringLiteral("the office's runtime cannot start: ") + ExceptionText(e);
  } catch (const std::exception& e) {
    Local.context.clear();
    if (why) *why = QStringLiteral("the office's runtime cannot start: ") + QString::fromLocal8Bit(e.what());
  }
  return false;
}

// Disposing the bridge also fires BridgeWatch. Errors are ignored because the office may already
// be gone. The assignment then resets every reference and sets `alive` to false, whatever state it
// was in.
void Drop() {
  if (Office.bridge.is()) {
    try {
      Reference<css::lang::XComponent>(Office.bridge, css::uno::UNO_QUERY_THROW)->dispose();
    } catch (const css::uno::Exception&) {
    }
  }
  Office = Connection();
}

bool Connect(const QString& pipeName, QString* why, bool* nothingAnswers) {
  if (nothingAnswers) *nothingAnswers = false;
  if (!Local.context.is()) {
    if (why) *why = QStringLiteral("the office's runtime is not started");
    return false;
  }
  // Any earlier bridge is disposed before a new one is made, so only one connection is ever held.
  Drop();
  Begin();
  try {
    auto connector = css::connection::Connector::create(Local.context);
    auto connection = connector->connect(ToUno(QStringLiteral("pipe,name=") + pipeName));
    auto factory = css::bridge::BridgeFactory::create(Local.context);
    Office.bridge = factory->createBridge(rtl::OUString(), Ascii("urp"), connection, nullptr);
    Reference<css::lang::XComponent>(Office.bridge, css::uno::UNO_QUERY_THROW)->addEventListener(new BridgeWatch);
    Office.alive = true;
    // Each of the next steps throws when it gets no object (UNO_QUERY_THROW, UNO_SET_THROW), so a
    // partial connection falls into the catch below and is dropped.
    Office.context.set(Office.bridge->getInstance(Ascii("StarOffice.ComponentContext")), css::uno::UNO_QUERY_THROW);
    Office.serviceManager.set(Office.context->getServiceManager(), css::uno::UNO_SET_THROW);
    Office.invocationFactory.set(
        Office.serviceManager->createInstanceWithContext(Ascii("com.sun.star.script.Invocation"), Office.context),
        css::uno::UNO_QUERY_THROW);
    End();
    return true;
  } catch (const css::connection::NoConnectException& e) {
    // Only a refused or missing pipe sets this. Any later failure means an office did answer.
    if (nothingAnswers) *nothingAnswers = true;
    if (why) *why = QStringLiteral("no office answers on the pipe ") + pipeName;
  } catch (const css::uno::Exception& e) {
    if (why) *why = QStringLiteral("the office did not take the connection: ") + ExceptionText(e);
  }
  // The watchdog's bracket is closed on both paths before the state is reset.
  End();
  Drop();
  return false;
}

// `alive` turns false when the bridge is disposed, and `serviceManager` turns null after Drop;
// either one means no connection.
bool Connected() { return Office.alive && Office.serviceManager.is(); }

std::shared_ptr<ComDispatchObject> ServiceManager() {
  if (!Connected()) return nullptr;
  return NewServiceManagerObject();
}

bool Terminate() {
  // Even without a live connection, references left from a bridge that died are released here.
  if (!Connected()) {
    Drop();
    return false;
  }
  bool done = false;
  Begin();
  try {
    Reference<css::frame::XDesktop> desktop(
        Office.serviceManager->createInstanceWithContext(Ascii("com.sun.star.frame.Desktop"), Office.context),
        css::uno::UNO_QUERY_THROW);
    // When the office answers false, `done` stays false, yet the connection is still dropped
    // below.
    done = desktop->terminate();
  } catch (const css::lang::DisposedException&) {
    done = true;  // it went while it was told to
  } catch (const css::uno::Exception&) {
  }
  End();
  Drop();
  return done;
}

void Disconnect() { Drop(); }

// Built once, when the module is loaded; `version` keeps its default of UnoModuleVersion.
const UnoModule Table = [] {
  UnoModule t;
  t.bootstrap = Bootstrap;
  t.connect = Connect;
  t.connected = Connected;
  t.serviceManager = ServiceManager;
  t.terminate = Terminate;
  t.disconnect = Disconnect;
  return t;
}();

}  // namespace
}  // namespace uno_bridge

// Default visibility lets the loader find this symbol by name. The pointer it returns refers to a
// static table that lasts as long as the process.
extern "C" __attribute__((visibility("default"))) const UnoModule* TabulonUnoModule() { return &uno_bridge::Table; }
