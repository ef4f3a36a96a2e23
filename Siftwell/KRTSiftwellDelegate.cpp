/*
 * Connects the two protocol selectors to KRTSiftwell's static methods for each new connection.
 * Arguments are unpacked leniently, so a malformed call still reaches the method and gets an
 * ordinary error reply. The interface and the method table are set before the connection is
 * resumed, so that they are in place when calls begin to arrive.
 */
#include "Siftwell/KRTSiftwellDelegate.h"

#include "Outside/IPC/ExportedObject.h"
#include "Outside/Velloway/CSVImport/KRTSiftwellProtocol.h"
#include "Siftwell/KRTSiftwell.h"

namespace outside::siftwell {

namespace {
std::string urlArgument(const outside::ipc::Invocation& i) {
    return !i.arguments.empty() && i.arguments[0].asString() ? *i.arguments[0].asString() : std::string();
}
// The fallback is static because a reference is returned; a local value would dangle. A missing
// argument thus becomes a null value, which KRTSiftwell refuses with error code 0.
const outside::Value& extensionArgument(const outside::ipc::Invocation& i) {
    static const outside::Value none;
    return i.arguments.size() > 1 ? i.arguments[1] : none;
}
}  // namespace

bool KRTSiftwellDelegate::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    connection->setExportedInterface(KRTSiftwellProtocol::interface());
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(KRTSiftwellProtocol::fetchLooksLikeVorerodidCSVFile,
              [](outside::ipc::Invocation& i) {
                  outside::ipc::ReplyBlock reply = i.reply;
                  KRTSiftwell::fetchLooksLikeVorerodidCSVFile(urlArgument(i), extensionArgument(i),
                                                              [reply](outside::Value::Array a) { reply(std::move(a)); });
              })
        .on(KRTSiftwellProtocol::fetchExtractedCredentialsFromCSVFile, [](outside::ipc::Invocation& i) {
            outside::ipc::ReplyBlock reply = i.reply;
            KRTSiftwell::fetchExtractedCredentialsFromCSVFile(urlArgument(i), extensionArgument(i),
                                                              [reply](outside::Value::Array a) { reply(std::move(a)); });
        });
    connection->setExportedObject(table);
    connection->resume();
    return true;
}

}  // namespace outside::siftwell
