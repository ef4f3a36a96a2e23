// The sandbox broker: its answers from the messaging service, the choice of a link's image, and
// the client reaching it over a connection.
#include <gtest/gtest.h>

#include <map>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/Log/Log.h"
#include "Panemoor/WebViewHelpers/Interface/KRTUILumoraSandboxBroker.h"

namespace panemoor {
namespace {

using namespace outside;
using imaging::Image;
using imaging::ImagePtr;

ImagePtr imageOf(double width, double height) {
    // A small bitmap drawn at the given point size: the choice goes by points, not pixels.
    return Image::withBitmap(imaging::Bitmap::filled(2, 2, 10, 20, 30), imaging::Size{width, height});
}

KRTRichLinkImage linkImage(double width, double height) { return KRTRichLinkImage{imageOf(width, height)}; }

class SandboxBrokerTest : public ::testing::Test {
protected:
    SandboxBrokerTest() {
        log::setSinkForTesting([this](const log::Record& r) {
            if (r.level == log::Level::Fault && r.category == "StartPage") faults_.push_back(r.message);
        });
    }
    ~SandboxBrokerTest() override { log::setSinkForTesting(nullptr); }

    std::shared_ptr<KRTUILumoraSandboxBroker> makeBroker() {
        return std::make_shared<KRTUILumoraSandboxBroker>(
            [this](const std::string& guid, std::function<void(std::vector<KRTMessage>)> completion) {
                ++queries_;
                EXPECT_TRUE(dispatch::Queue::main()->isCurrent());
                std::vector<KRTMessage> found;
                if (auto it = messages_.find(guid); it != messages_.end()) found.push_back(it->second);
                dispatch::Queue::main()->async([completion, found] { completion(found); });
            });
    }

    std::map<std::string, KRTMessage> messages_;
    int queries_ = 0;
    std::vector<std::string> faults_;
};

class SandboxBrokerAlgorithmTest : public SandboxBrokerTest {
protected:
    dispatch::TestScheduler scheduler_;
};

TEST_F(SandboxBrokerAlgorithmTest, EmptyAndUnknownGUIDsAnswerPOSIXCodesOneAndFive) {
    auto broker = makeBroker();
    struct Case {
        std::string guid;
        std::int64_t code;
        int queries;
    };
    for (const Case& c : {Case{"", 1, 0}, Case{"no-such-message", 5, 1}}) {
        queries_ = 0;
        std::optional<Error> glanceError, metadataError;
        int replies = 0;
        broker->loadLinkglanceMetdataForMessageWithGUID(
            c.guid, [&](std::optional<std::string> title, ImagePtr image, std::optional<Error> e) {
                ++replies;
                EXPECT_FALSE(title);
                EXPECT_FALSE(image);
                glanceError = e;
            });
        broker->getLinkMetadataForMessageWithGUID(c.guid, [&](std::optional<KRTLinkMetadata> m, std::optional<Error> e) {
            ++replies;
            EXPECT_FALSE(m);
            metadataError = e;
        });
        scheduler_.runUntilIdle();
        EXPECT_EQ(replies, 2) << c.guid;
        for (const auto& e : {glanceError, metadataError}) {
            ASSERT_TRUE(e) << c.guid;
            EXPECT_TRUE(e->is(kPOSIXErrorDomain, c.code)) << e->debugDescription();
            EXPECT_TRUE(e->userInfo.empty()) << "the error carries details";
        }
        EXPECT_EQ(queries_, c.queries * 2) << "guid '" << c.guid << "'";
    }
}

TEST_F(SandboxBrokerAlgorithmTest, TheImageIsTheFirstCandidateNoOtherIsStrictlyLargerThanInBothEdges) {
    struct Case {
        const char* name;
        KRTLinkMetadata metadata;
        std::optional<imaging::Size> chosen;
        std::size_t faults;
    };
    const Case cases[] = {
        {"taller icon is not wider", {"t", linkImage(600, 300), {}, linkImage(500, 500)}, imaging::Size{600, 300}, 0},
        {"only image too wide", {"t", linkImage(9000, 100), {}, {}}, std::nullopt, 1},
        {"alternates in order", {"t", linkImage(100, 100), {linkImage(200, 50), linkImage(300, 300)}, {}},
         imaging::Size{300, 300}, 0},
        {"equal edge does not win", {"t", linkImage(100, 100), {linkImage(100, 400)}, linkImage(400, 100)},
         imaging::Size{100, 100}, 0},
        {"missing platform image skipped", {"t", KRTRichLinkImage{}, {}, linkImage(10, 10)}, imaging::Size{10, 10}, 0},
        {"too tall alternate skipped", {"t", linkImage(100, 100), {linkImage(200, 8193)}, linkImage(8192, 8192)},
         imaging::Size{8192, 8192}, 1},
        {"nothing at all", {"t", {}, {}, {}}, std::nullopt, 0},
    };
    auto broker = makeBroker();
    for (const Case& c : cases) {
        faults_.clear();
        messages_["g"] = KRTMessage{"g", c.metadata};
        std::optional<std::string> title;
        ImagePtr image;
        bool replied = false;
        broker->loadLinkglanceMetdataForMessageWithGUID(
            "g", [&](std::optional<std::string> t, ImagePtr i, std::optional<Error> e) {
                replied = true;
                EXPECT_FALSE(e) << c.name;
                title = t;
                image = i;
            });
        scheduler_.runUntilIdle();
        ASSERT_TRUE(replied) << c.name;
        EXPECT_EQ(title, "t") << c.name;
        ASSERT_EQ(image != nullptr, c.chosen.has_value()) << c.name;
        if (c.chosen) {
            EXPECT_EQ(image->size(), *c.chosen) << c.name;
        }
        EXPECT_EQ(faults_.size(), c.faults) << c.name;
    }
}

// A broker exported on one end of a connection pair; the client uses the other end.
class SandboxBrokerConnectionTest : public SandboxBrokerTest {
protected:
    SandboxBrokerConnectionTest() {
        auto pair = ipc::Connection::makePair();
        EXPECT_TRUE(pair);
        client_ = pair->first;
        server_ = pair->second;
        server_->setExportedInterface(KRTUILumoraSandboxBrokerInterface());
        server_->setExportedObject(makeBroker());
        server_->resume();
        connection_ = std::make_unique<KRTUILumoraSandboxBrokerConnection>(
            [this] { return Result<ipc::Connection::Ptr>(client_); });
    }
    ~SandboxBrokerConnectionTest() override {
        connection_.reset();
        client_->invalidate();
        server_->invalidate();
    }
    bool runUntil(const std::function<bool()>& done) {
        return scheduler_.runUntilRealtime(done, std::chrono::seconds(10));
    }

    dispatch::TestScheduler scheduler_;
    ipc::Connection::Ptr client_, server_;
    std::unique_ptr<KRTUILumoraSandboxBrokerConnection> connection_;
};

TEST_F(SandboxBrokerConnectionTest, RepliesCrossTheConnection) {
    messages_["g"] = KRTMessage{"g", KRTLinkMetadata{"A link", linkImage(600, 300), {linkImage(40, 40)}, {}}};

    int replies = 0;
    std::optional<std::string> title;
    ImagePtr image;
    connection_->loadLinkglanceMetdataForMessageWithGUID("g", [&](auto t, ImagePtr i, std::optional<Error> e) {
        ++replies;
        EXPECT_FALSE(e);
        title = t;
        image = i;
    });
    std::optional<KRTLinkMetadata> metadata;
    connection_->getLinkMetadataForMessageWithGUID("g", [&](std::optional<KRTLinkMetadata> m, std::optional<Error> e) {
        ++replies;
        EXPECT_FALSE(e);
        metadata = m;
    });
    std::optional<Error> missing;
    connection_->getLinkMetadataForMessageWithGUID("other", [&](std::optional<KRTLinkMetadata> m, std::optional<Error> e) {
        ++replies;
        EXPECT_FALSE(m);
        missing = e;
    });
    ASSERT_TRUE(runUntil([&] { return replies == 3; }));

    EXPECT_EQ(title, "A link");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (imaging::Size{600, 300}));
    ASSERT_TRUE(image->decodedBitmap());
    EXPECT_EQ(*image->decodedBitmap(), imaging::Bitmap::filled(2, 2, 10, 20, 30));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->title, "A link");
    ASSERT_EQ(metadata->alternateImages.size(), 1u);
    ASSERT_TRUE(metadata->alternateImages[0].platformImage);
    EXPECT_EQ(metadata->alternateImages[0].platformImage->size(), (imaging::Size{40, 40}));
    EXPECT_FALSE(metadata->icon);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is(kPOSIXErrorDomain, 5));
}

TEST_F(SandboxBrokerConnectionTest, AConnectionFailureIsTheOnlyReply) {
    // No connection can be made.
    KRTUILumoraSandboxBrokerConnection unreachable(
        [] { return Result<ipc::Connection::Ptr>(ipc::makeError(ipc::ErrorCode::ServiceUnavailable, "down")); });
    int replies = 0;
    std::optional<Error> error;
    unreachable.loadLinkglanceMetdataForMessageWithGUID("g", [&](auto title, ImagePtr image, std::optional<Error> e) {
        ++replies;
        EXPECT_FALSE(title);
        EXPECT_FALSE(image);
        error = e;
    });
    EXPECT_EQ(replies, 1) << "the reply did not come at once";
    ASSERT_TRUE(error);
    EXPECT_TRUE(ipc::isError(*error, ipc::ErrorCode::ServiceUnavailable));

    // The broker's side goes away with a call in flight: the question never reaches the
    // messaging service's answer, and the client hears the connection's error once.
    messages_["g"] = KRTMessage{"g", KRTLinkMetadata{}};
    server_->invalidate();
    error.reset();
    connection_->getLinkMetadataForMessageWithGUID("g", [&](std::optional<KRTLinkMetadata> m, std::optional<Error> e) {
        ++replies;
        EXPECT_FALSE(m);
        error = e;
    });
    ASSERT_TRUE(runUntil([&] { return replies == 2; }));
    scheduler_.runUntilIdle();
    EXPECT_EQ(replies, 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ipc::kErrorDomain);
}

TEST(SandboxBrokerInterfaceTest, CarriesItsOwnAndTheBaseProtocolsMethods) {
    auto interface = KRTUILumoraSandboxBrokerInterface();
    EXPECT_EQ(interface->name(), kUILumoraSandboxBrokerProtocol);
    for (std::string_view selector : {kLoadLinkglanceMetdataSelector, kGetLinkMetadataSelector,
                                      velloway::kRelatedExtensionsForURLSelector,
                                      velloway::kChangeUserWebSearchProviderInfoSelector}) {
        const auto* method = interface->method(selector);
        ASSERT_TRUE(method) << selector;
        EXPECT_EQ(method->argumentCount, 1u);
        EXPECT_TRUE(method->hasReply);
    }
}

TEST(SandboxBrokerInterfaceTest, LinkMetadataFromAPeerIsReadAsUntrustedInput) {
    const Value malformed[] = {
        Value("text"),
        Value(Value::Dictionary{{"title", Value(7)}}),
        Value(Value::Dictionary{{"alternateImages", Value("none")}}),
    };
    for (const Value& v : malformed) EXPECT_FALSE(KRTLinkMetadata::fromValue(v)) << v.debugDescription();

    // An image whose size is not a size, or whose data is no image, is no image.
    Value::Dictionary badImage{{"width", Value(-1.0)}, {"height", Value(2.0)}, {"png", Value(Data{1, 2, 3})}};
    Value::Dictionary noPNG{{"width", Value(1.0)}, {"height", Value(2.0)}, {"png", Value(Data{1, 2, 3})}};
    auto metadata = KRTLinkMetadata::fromValue(Value(Value::Dictionary{
        {"image", Value(badImage)}, {"icon", Value(noPNG)}, {"alternateImages", Value(Value::Array{Value(5)})}}));
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(metadata->image);
    EXPECT_FALSE(metadata->image->platformImage);
    ASSERT_TRUE(metadata->icon);
    EXPECT_FALSE(metadata->icon->platformImage);
    ASSERT_EQ(metadata->alternateImages.size(), 1u);
    EXPECT_FALSE(metadata->alternateImages[0].platformImage);
}

}  // namespace
}  // namespace panemoor
