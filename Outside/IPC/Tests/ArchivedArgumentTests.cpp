// Securely coded objects crossing a connection with the classes the interface allows.
#include <gtest/gtest.h>

#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"

namespace outside::ipc {
namespace {

// Sends a point from client to server over an in-process connection pair and checks that class
// lists on the interface decide which archived objects are rebuilt. Each object travels as a class
// name plus keyed fields, and a factory registered under that name recreates it. The test makes
// one call with the permitted class and one with a registered but unlisted class, whose refusal
// comes back as an error value inside an ordinary reply.
class Point : public SecureCoding {
public:
    Point(std::int64_t x, std::int64_t y) : x(x), y(y) {}
    std::string_view archiveClassName() const override { return "IPCTestPoint"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeInt64("x", x);
        c.encodeInt64("y", y);
    }
    std::int64_t x, y;
};

class Other : public SecureCoding {
public:
    std::string_view archiveClassName() const override { return "IPCTestOther"; }
    void encodeWithCoder(KeyedArchiver&) const override {}
};

TEST(ArchivedArgumentTest, OnlyTheAllowedClassesAreBuilt) {
    // The keys read here must match those written by encodeWithCoder.
    KeyedArchive::registerClass("IPCTestPoint", [](KeyedUnarchiver& c) -> std::shared_ptr<SecureCoding> {
        return std::make_shared<Point>(c.decodeInt64("x"), c.decodeInt64("y"));
    });
    // Registered too, so that the later refusal comes from the interface's list and not from an
    // unknown name.
    KeyedArchive::registerClass("IPCTestOther", [](KeyedUnarchiver&) -> std::shared_ptr<SecureCoding> {
        return std::make_shared<Other>();
    });
    auto interface = Interface::make("Points");
    interface->addMethod("movePoint:reply:", 1, true).setClasses("movePoint:reply:", 0, {"IPCTestPoint"});
    // The reply has its own list, separate from the one for the call's argument 0.
    interface->setClasses("movePoint:reply:", 0, {"IPCTestPoint"}, /*ofReply=*/true);

    auto pair = Connection::makePair();
    ASSERT_TRUE(pair);
    auto [client, server] = *pair;
    auto table = std::make_shared<MethodTable>();
    table->on("movePoint:reply:", [](Invocation& i) {
        auto p = unarchiveArgument<Point>(i, 0);
        if (!p) {
            i.reply({Value(p.error())});
            return;
        }
        // Point(1, 2) goes back as Point(2, 2).
        i.reply({*archiveArgument(Point((*p)->x + 1, (*p)->y))});
    });
    server->setExportedInterface(interface);
    server->setExportedObject(table);
    server->resume();
    client->resume();

    Value::Array reply;
    auto proxy = client->synchronousRemoteObjectProxyWithErrorHandler(nullptr);
    proxy.call("movePoint:reply:", {*archiveArgument(Point(1, 2))}, [&](Value::Array a) { reply = std::move(a); });
    auto moved = unarchiveReplyArgument<Point>(*interface, "movePoint:reply:", reply, 0);
    ASSERT_TRUE(moved) << moved.error().debugDescription();
    EXPECT_EQ((*moved)->x, 2);

    proxy.call("movePoint:reply:", {*archiveArgument(Other())}, [&](Value::Array a) { reply = std::move(a); });
    // Both calls share `reply`, so this also fails if the second call left the first answer in
    // place.
    ASSERT_EQ(reply.at(0).type(), Value::Type::Error) << "an object of another class was built";
    EXPECT_EQ(reply.at(0).asError()->code, static_cast<std::int64_t>(KeyedArchiveErrorCode::ClassNotAllowed));
    EXPECT_FALSE(unarchiveReplyArgument<Point>(*interface, "movePoint:reply:", reply, 0));

    client->invalidate();
    server->invalidate();
}

}  // namespace
}  // namespace outside::ipc
