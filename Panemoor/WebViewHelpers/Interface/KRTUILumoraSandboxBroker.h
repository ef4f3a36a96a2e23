// The sandbox broker: reads the rich link metadata of a message for callers whose sandbox may
// not read the user's messages (the start page shows shared links with their title and image).
// KRTUILumoraSandboxBroker is the object the privileged side exports;
// KRTUILumoraSandboxBrokerConnection is what a sandboxed caller uses to reach it.
//
// Errors carry no details: the POSIX domain with code 1 for an empty GUID, code 5 when no
// message has the GUID. A link's image is its largest candidate (the image, then the alternate
// images, then the icon), where a candidate beats the current choice only when it is strictly
// wider and strictly taller; one wider or taller than 8192 points is never chosen.
//
// The broker does its work on the main queue and replies there; the connection's replies run on
// its connection's queue. Replies cross as values: an image as its point size and a PNG, link
// metadata as a dictionary, both read back as untrusted input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/SandboxBroker/KRTLumoraSandboxBroker.h"

namespace panemoor {

inline constexpr std::string_view kUILumoraSandboxBrokerProtocol = "KRTUILumoraSandboxBrokerProtocol";
inline constexpr std::string_view kLoadLinkglanceMetdataSelector =
    "loadLinkglanceMetdataForMessageWithGUID:completionHandler:";
inline constexpr std::string_view kGetLinkMetadataSelector = "getLinkMetadataForMessageWithGUID:completionHandler:";
inline constexpr double kLinkImageMaximumEdge = 8192;

// A message's rich link metadata as the messaging service hands it out.
struct KRTRichLinkImage {
    outside::imaging::ImagePtr platformImage;  // none when the image cannot be drawn here
};
struct KRTLinkMetadata {
    std::optional<std::string> title;
    std::optional<KRTRichLinkImage> image;
    std::vector<KRTRichLinkImage> alternateImages;
    std::optional<KRTRichLinkImage> icon;

    outside::Value toValue() const;
    // None for anything that is not link metadata in the form toValue() writes.
    static std::optional<KRTLinkMetadata> fromValue(const outside::Value& value);
};
struct KRTMessage {
    std::string guid;
    std::optional<KRTLinkMetadata> richLinkMetadata;
};

// The messaging service's query of the messages with a GUID, their attachments loaded. It
// answers on the main queue.
using KRTMessageQuery =
    std::function<void(const std::string& guid, std::function<void(std::vector<KRTMessage> messages)> completion)>;

std::shared_ptr<outside::ipc::Interface> KRTUILumoraSandboxBrokerInterface();
std::shared_ptr<outside::ipc::Interface> KRTUILumoraSandboxBrokerInterfaceWithProtocol(
    const outside::ipc::Interface& protocol);

using KRTLinkglanceReply = std::function<void(std::optional<std::string> title, outside::imaging::ImagePtr image,
                                              std::optional<outside::Error> error)>;
using KRTLinkMetadataReply =
    std::function<void(std::optional<KRTLinkMetadata> metadata, std::optional<outside::Error> error)>;

// The largest candidate image of `metadata` under the rule above; logs a fault for each
// candidate past the size limit.
outside::imaging::ImagePtr KRTLinkglanceImage(const KRTLinkMetadata& metadata);

class KRTUILumoraSandboxBroker : public velloway::KRTLumoraSandboxBroker {
public:
    explicit KRTUILumoraSandboxBroker(KRTMessageQuery query);

    void loadLinkglanceMetdataForMessageWithGUID(const std::string& guid, KRTLinkglanceReply completion);
    void getLinkMetadataForMessageWithGUID(const std::string& guid, KRTLinkMetadataReply completion);

protected:
    void invokeAdoptedMethod(outside::ipc::Invocation& invocation) override;

private:
    void firstMessage(const std::string& guid, std::function<void(const KRTMessage*)> completion);

    KRTMessageQuery query_;
};

class KRTUILumoraSandboxBrokerConnection : public velloway::KRTLumoraSandboxBrokerConnection {
public:
    explicit KRTUILumoraSandboxBrokerConnection(ConnectionMaker maker = {});

    void loadLinkglanceMetdataForMessageWithGUID(const std::string& guid, KRTLinkglanceReply completion);
    void getLinkMetadataForMessageWithGUID(const std::string& guid, KRTLinkMetadataReply completion);

private:
    // Sends `selector` with `guid`; `reply` gets the reply arguments, or none and the error that
    // took their place.
    void send(std::string_view selector, const std::string& guid,
              std::function<void(const outside::Value::Array*, std::optional<outside::Error>)> reply);
};

}  // namespace panemoor
