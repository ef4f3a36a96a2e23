/*
 * Carries link metadata across an IPC boundary and holds both ends of the exchange. On the
 * exporting side an invocation is matched by selector, its GUID is checked, the message query runs
 * on the main queue and the answer is flattened into values. On the calling side send() passes the
 * same selectors and the completions rebuild typed results. The ends agree only by position: three
 * reply values for the title and image call, two for the metadata call, with the error last in
 * both. The value writers and readers are mirrored pairs, so a change to one needs the same change
 * in the other.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTUILumoraSandboxBroker.h"

#include <cerrno>
#include <cmath>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/Log/Log.h"

namespace panemoor {

using outside::Error;
using outside::Value;
using outside::imaging::Image;
using outside::imaging::ImagePtr;
using outside::ipc::Interface;
using outside::ipc::Invocation;

namespace {

const outside::log::Handle& startPageLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "StartPage");
    return handle;
}

// No details on purpose: the caller learns only which of the two cases it hit.
Error posixError(int code) { return Error(std::string(outside::kPOSIXErrorDomain), code); }

// No error travels as a null value, which errorOf() turns back into an empty optional, so the
// error slot of a reply is filled in either case.
Value errorValue(const std::optional<Error>& error) { return error ? Value(*error) : Value(); }

std::optional<Error> errorOf(const Value& value) {
    if (auto error = value.asError()) return *error;
    return std::nullopt;
}

// A missing image, one without a decoded bitmap and one that fails to encode all become a null
// value, so a picture that cannot be sent costs the caller the picture but not the title. The size
// is the image's own, not the bitmap's pixel count: 100 x 50 points backed by 200 x 100 pixels is
// sent as 100 and 50.
Value imageValue(const ImagePtr& image) {
    if (!image) return Value();
    const auto* bitmap = image->decodedBitmap();
    if (!bitmap) return Value();
    auto png = outside::imaging::encodePNG(*bitmap);
    if (!png) return Value();
    Value::Dictionary d;
    d["width"] = Value(image->size().width);
    d["height"] = Value(image->size().height);
    d["png"] = Value(std::move(*png));
    return Value(std::move(d));
}

// An image as imageValue() writes it; none for anything else.
ImagePtr imageFromValue(const Value& value) {
    auto width = value.find("width") ? value.find("width")->asDouble() : std::nullopt;
    auto height = value.find("height") ? value.find("height")->asDouble() : std::nullopt;
    const auto* png = value.find("png") ? value.find("png")->asData() : nullptr;
    // The finite checks are needed beside the sign checks because NaN compares false with
    // everything and would pass `< 0`. A size of zero is accepted.
    if (!width || !height || !png || !std::isfinite(*width) || !std::isfinite(*height) || *width < 0 || *height < 0)
        return nullptr;
    auto bitmap = outside::imaging::decodeBitmap(*png);
    if (!bitmap) return nullptr;
    // The bitmap is paired with the size that was sent, since the PNG's pixels alone do not tell
    // the size in points.
    return Image::withBitmap(std::move(*bitmap), outside::imaging::Size{*width, *height});
}

Value richImageValue(const std::optional<KRTRichLinkImage>& image) {
    return image ? imageValue(image->platformImage) : Value();
}

// Absent and null both mean no image. Any other value yields an entry, whose platform image is
// null when the value cannot be read as one.
std::optional<KRTRichLinkImage> richImageFromValue(const Value* value) {
    if (!value || value->isNull()) return std::nullopt;
    return KRTRichLinkImage{imageFromValue(*value)};
}

}  // namespace

Value KRTLinkMetadata::toValue() const {
    Value::Dictionary d;
    if (title) d["title"] = Value(*title);
    // An image that cannot be encoded is stored as null and therefore reads back as no image at
    // all, not as an entry with an empty picture.
    if (image) d["image"] = richImageValue(image);
    Value::Array alternates;
    // Each alternate gets a slot, null or not, so the array keeps its length and order on the way
    // across.
    for (const auto& alternate : alternateImages) alternates.push_back(imageValue(alternate.platformImage));
    d["alternateImages"] = Value(std::move(alternates));
    if (icon) d["icon"] = richImageValue(icon);
    return Value(std::move(d));
}

// Strict about structure and lenient about pictures: a title that is not a string or alternates
// that are not an array reject the whole value, while an unreadable image only loses that image.
// Missing keys are fine, so an empty dictionary gives empty metadata.
std::optional<KRTLinkMetadata> KRTLinkMetadata::fromValue(const Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    KRTLinkMetadata metadata;
    if (const Value* title = value.find("title")) {
        if (!title->isString()) return std::nullopt;
        metadata.title = *title->asString();
    }
    metadata.image = richImageFromValue(value.find("image"));
    if (const Value* alternates = value.find("alternateImages")) {
        if (!alternates->isArray()) return std::nullopt;
        for (const Value& alternate : *alternates->asArray())
            metadata.alternateImages.push_back(KRTRichLinkImage{imageFromValue(alternate)});
    }
    metadata.icon = richImageFromValue(value.find("icon"));
    return metadata;
}

std::shared_ptr<Interface> KRTUILumoraSandboxBrokerInterfaceWithProtocol(const Interface& protocol) {
    return velloway::KRTLumoraSandboxBrokerInterfaceWithProtocol(protocol);
}

std::shared_ptr<Interface> KRTUILumoraSandboxBrokerInterface() {
    // Both selectors carry just the GUID, which send() passes and invokeAdoptedMethod() reads. A
    // method added here also needs a branch there.
    Interface protocol{std::string(kUILumoraSandboxBrokerProtocol)};
    protocol.addMethod(std::string(kLoadLinkglanceMetdataSelector), 1, true);
    protocol.addMethod(std::string(kGetLinkMetadataSelector), 1, true);
    return KRTUILumoraSandboxBrokerInterfaceWithProtocol(protocol);
}

ImagePtr KRTLinkglanceImage(const KRTLinkMetadata& metadata) {
    // The pointers refer into `metadata` and live only for this call. Their order matters, because
    // an earlier candidate keeps its place unless a later one beats it in both directions.
    std::vector<const KRTRichLinkImage*> candidates;
    if (metadata.image) candidates.push_back(&*metadata.image);
    for (const auto& alternate : metadata.alternateImages) candidates.push_back(&alternate);
    if (metadata.icon) candidates.push_back(&*metadata.icon);

    ImagePtr chosen;
    for (const auto* candidate : candidates) {
        const ImagePtr& image = candidate->platformImage;
        if (!image) continue;
        const auto size = image->size();
        // The comparison is strict, so an edge of exactly 8192 still passes. An oversized
        // candidate is skipped rather than ending the search, which leaves smaller ones a chance.
        if (size.width > kLinkImageMaximumEdge || size.height > kLinkImageMaximumEdge) {
            startPageLog().fault("Link image of {} x {} points is too large to show",
                                 {outside::log::Pub(size.width), outside::log::Pub(size.height)});
            continue;
        }
        // With 100 x 100 chosen, 300 x 90 does not replace it because 90 is not above 100, but 120
        // x 120 does. Equal sizes keep the earlier candidate.
        if (!chosen || (size.width > chosen->size().width && size.height > chosen->size().height)) chosen = image;
    }
    return chosen;
}

KRTUILumoraSandboxBroker::KRTUILumoraSandboxBroker(KRTMessageQuery query) : query_(std::move(query)) {}

void KRTUILumoraSandboxBroker::firstMessage(const std::string& guid,
                                            std::function<void(const KRTMessage*)> completion) {
    // The query and GUID are copied into the block, so it does not touch the broker, which may be
    // gone by the time the main queue runs it.
    outside::dispatch::Queue::main()->async([query = query_, guid, completion = std::move(completion)] {
        query(guid, [completion](std::vector<KRTMessage> messages) {
            // Of several messages with one GUID the first is used. The pointer refers into the
            // local vector and is valid only until the completion returns.
            completion(messages.empty() ? nullptr : &messages.front());
        });
    });
}

void KRTUILumoraSandboxBroker::loadLinkglanceMetdataForMessageWithGUID(const std::string& guid,
                                                                       KRTLinkglanceReply completion) {
    // An empty GUID is answered inside this call, without a trip to the main queue or a query.
    if (guid.empty()) {
        completion(std::nullopt, nullptr, posixError(EPERM));
        return;
    }
    firstMessage(guid, [completion = std::move(completion)](const KRTMessage* message) {
        if (!message) {
            completion(std::nullopt, nullptr, posixError(EIO));
            return;
        }
        // A message without link metadata is a success: the caller gets no title, no image and no
        // error.
        const KRTLinkMetadata metadata = message->richLinkMetadata.value_or(KRTLinkMetadata{});
        completion(metadata.title, KRTLinkglanceImage(metadata), std::nullopt);
    });
}

void KRTUILumoraSandboxBroker::getLinkMetadataForMessageWithGUID(const std::string& guid,
                                                                 KRTLinkMetadataReply completion) {
    if (guid.empty()) {
        completion(std::nullopt, posixError(EPERM));
        return;
    }
    firstMessage(guid, [completion = std::move(completion)](const KRTMessage* message) {
        if (!message) {
            completion(std::nullopt, posixError(EIO));
            return;
        }
        // Missing metadata is passed on as none without an error, which lets the caller tell it
        // from a missing message.
        completion(message->richLinkMetadata, std::nullopt);
    });
}

void KRTUILumoraSandboxBroker::invokeAdoptedMethod(Invocation& invocation) {
    // Null both when there is no argument and when the first one is not a string; either is
    // answered with the same code as an empty GUID.
    const std::string* guid = invocation.arguments.empty() ? nullptr : invocation.arguments.front().asString();
    // Copied because the answer comes later from the main queue, when the invocation reference may
    // no longer be valid.
    auto reply = invocation.reply;
    if (invocation.selector == kLoadLinkglanceMetdataSelector) {
        if (!guid) return reply({Value(), Value(), Value(posixError(EPERM))});
        loadLinkglanceMetdataForMessageWithGUID(
            *guid, [reply](std::optional<std::string> title, ImagePtr image, std::optional<Error> error) {
                reply({title ? Value(*title) : Value(), imageValue(image), errorValue(error)});
            });
    } else if (invocation.selector == kGetLinkMetadataSelector) {
        if (!guid) return reply({Value(), Value(posixError(EPERM))});
        getLinkMetadataForMessageWithGUID(
            *guid, [reply](std::optional<KRTLinkMetadata> metadata, std::optional<Error> error) {
                reply({metadata ? metadata->toValue() : Value(), errorValue(error)});
            });
    }
}

KRTUILumoraSandboxBrokerConnection::KRTUILumoraSandboxBrokerConnection(ConnectionMaker maker)
    : velloway::KRTLumoraSandboxBrokerConnection(KRTUILumoraSandboxBrokerInterface(), std::move(maker)) {}

void KRTUILumoraSandboxBrokerConnection::send(
    std::string_view selector, const std::string& guid,
    std::function<void(const Value::Array*, std::optional<Error>)> reply) {
    // This handler captures by reference, so it has to run before send() returns. The two reply
    // handlers inside it copy `reply` instead, as they run once the remote side answers.
    connectionWithCompletionHandler([&](outside::ipc::Connection::Ptr connection, std::optional<Error> error) {
        if (!connection || error) {
            // A null argument array is paired with an error here even if the connection gave none,
            // so callers can pass the error straight on.
            reply(nullptr, error ? error
                                 : outside::ipc::makeError(outside::ipc::ErrorCode::ServiceUnavailable,
                                                           "No connection to the sandbox broker"));
            return;
        }
        auto proxy = connection->remoteObjectProxyWithErrorHandler([reply](const Error& e) { reply(nullptr, e); });
        proxy.call(std::string(selector), {Value(guid)}, [reply](Value::Array arguments) { reply(&arguments, {}); });
    });
}

void KRTUILumoraSandboxBrokerConnection::loadLinkglanceMetdataForMessageWithGUID(const std::string& guid,
                                                                                 KRTLinkglanceReply completion) {
    send(kLoadLinkglanceMetdataSelector, guid,
         [completion = std::move(completion)](const Value::Array* arguments, std::optional<Error> error) {
             if (!arguments) return completion(std::nullopt, nullptr, std::move(error));
             // The count is checked before any element is read by index. Failures to reach the
             // broker arrive with null arguments, while the broker's own errors arrive in the last
             // slot; both end in the completion's error.
             if (arguments->size() != 3)
                 return completion(std::nullopt, nullptr,
                                   outside::ipc::makeError(outside::ipc::ErrorCode::ReplyInvalid,
                                                           "The sandbox broker's reply has the wrong shape"));
             const Value& title = (*arguments)[0];
             completion(title.isString() ? std::optional<std::string>(*title.asString()) : std::nullopt,
                        imageFromValue((*arguments)[1]), errorOf((*arguments)[2]));
         });
}

void KRTUILumoraSandboxBrokerConnection::getLinkMetadataForMessageWithGUID(const std::string& guid,
                                                                           KRTLinkMetadataReply completion) {
    send(kGetLinkMetadataSelector, guid,
         [completion = std::move(completion)](const Value::Array* arguments, std::optional<Error> error) {
             if (!arguments) return completion(std::nullopt, std::move(error));
             if (arguments->size() != 2)
                 return completion(std::nullopt,
                                   outside::ipc::makeError(outside::ipc::ErrorCode::ReplyInvalid,
                                                           "The sandbox broker's reply has the wrong shape"));
             // A null or malformed first value becomes no metadata, and the error slot is read
             // independently of it.
             completion(KRTLinkMetadata::fromValue((*arguments)[0]), errorOf((*arguments)[1]));
         });
}

}  // namespace panemoor
