#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingTab.h"

#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/GuidedBrowsing/GuidedBrowsingLog.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingClient.h"
#include "Plinthor/GuidedBrowsing/XJGuidedBrowsingError.h"

using outside::Value;
using Case = XJGuidedBrowsingError::Case;

namespace {

// A change asked of a tab that no client opened reached nobody: say so.
void refuseWithoutClient(std::string_view message, const XJGuidedBrowsingTab::Completion& completion) {
    outside::plinthor::guidedBrowsingLog().error(message);
    if (completion) completion(XJGuidedBrowsingError(Case::internalError).toError());
}

}  // namespace

std::shared_ptr<XJGuidedBrowsingTab> XJGuidedBrowsingTab::make(outside::URL resourceURL, bool requiresCameraAndMicrophone,
                                                               std::optional<XJGuidedBrowsingNavigationFilter> navigationFilter, bool canClose) {
    KRTGuidedBrowsingTabState state{std::move(resourceURL), outside::UUID::random().uuidString(),
                                    navigationFilter ? navigationFilter->wrapped() : nullptr, canClose, requiresCameraAndMicrophone};
    return std::make_shared<XJGuidedBrowsingTab>(std::move(state));
}

std::string XJGuidedBrowsingTab::uuid() const {
    std::lock_guard guard(mutex_);
    return state_.uuid;
}
outside::URL XJGuidedBrowsingTab::resourceURL() const {
    std::lock_guard guard(mutex_);
    return state_.resourceURL;
}
std::optional<XJGuidedBrowsingNavigationFilter> XJGuidedBrowsingTab::navigationFilter() const {
    std::lock_guard guard(mutex_);
    if (!state_.navigationFilter) return std::nullopt;
    return XJGuidedBrowsingNavigationFilter(state_.navigationFilter);
}
bool XJGuidedBrowsingTab::canClose() const {
    std::lock_guard guard(mutex_);
    return state_.isClosable;
}
bool XJGuidedBrowsingTab::requiresCameraAndMicrophone() const {
    std::lock_guard guard(mutex_);
    return state_.requiresCameraAndMicrophone;
}
KRTGuidedBrowsingTabState XJGuidedBrowsingTab::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}
std::shared_ptr<XJGuidedBrowsingClient> XJGuidedBrowsingTab::associatedClient() const {
    std::lock_guard guard(mutex_);
    return associatedClient_.lock();
}
void XJGuidedBrowsingTab::setAssociatedClient(const std::shared_ptr<XJGuidedBrowsingClient>& client) {
    std::lock_guard guard(mutex_);
    associatedClient_ = client;
}

void XJGuidedBrowsingTab::setResourceURL(const outside::URL& url, bool requiringCameraAndMicrophone, Completion completion) {
    auto client = associatedClient();
    if (!client) return refuseWithoutClient("Attempted to set resource URL on tab which is not associated with a client", completion);
    if (!lumora_isHTTPFamilyURL(url)) {
        outside::plinthor::guidedBrowsingLog().error("Attempted to set resource URL to a non-HTTP family URL");
        if (completion) completion(XJGuidedBrowsingError(Case::invalidArgument).toError());
        return;
    }
    std::weak_ptr<XJGuidedBrowsingTab> weak = weak_from_this();
    client->_send("setURL:requiringCameraAndMicrophone:forTabWithUUID:with:", {Value(url.absoluteString()), Value(requiringCameraAndMicrophone), Value(uuid())},
                  [weak, url, requiringCameraAndMicrophone, completion](outside::Result<Value::Array> reply) {
                      XJGuidedBrowsingClient::voidReplyHandler(reply, [&](outside::Status status) {
                          if (status) {
                              if (auto tab = weak.lock()) {
                                  std::lock_guard guard(tab->mutex_);
                                  tab->state_.resourceURL = url;
                                  tab->state_.requiresCameraAndMicrophone = requiringCameraAndMicrophone;
                              }
                          }
                          if (completion) completion(std::move(status));
                      });
                  });
}

void XJGuidedBrowsingTab::setNavigationFilter(const std::optional<XJGuidedBrowsingNavigationFilter>& filter, Completion completion) {
    auto client = associatedClient();
    if (!client) return refuseWithoutClient("Attempted to set navigation filter on tab which is not associated with a client", completion);
    auto wrapped = filter ? filter->wrapped() : nullptr;
    std::weak_ptr<XJGuidedBrowsingTab> weak = weak_from_this();
    client->_send("setNavigationFilter:forTabWithUUID:with:", {wrapped ? wrapped->encoded() : Value(), Value(uuid())},
                  [weak, wrapped, completion](outside::Result<Value::Array> reply) {
                      XJGuidedBrowsingClient::voidReplyHandler(reply, [&](outside::Status status) {
                          if (status) {
                              if (auto tab = weak.lock()) {
                                  std::lock_guard guard(tab->mutex_);
                                  tab->state_.navigationFilter = wrapped;
                              }
                          }
                          if (completion) completion(std::move(status));
                      });
                  });
}

void XJGuidedBrowsingTab::setCanClose(bool canClose, Completion completion) {
    auto client = associatedClient();
    if (!client) return refuseWithoutClient("Attempted to set closability on tab which is not associated with a client", completion);
    std::weak_ptr<XJGuidedBrowsingTab> weak = weak_from_this();
    client->_send("setTabIsClosable:forTabWithUUID:with:", {Value(canClose), Value(uuid())},
                  [weak, canClose, completion](outside::Result<Value::Array> reply) {
                      XJGuidedBrowsingClient::voidReplyHandler(reply, [&](outside::Status status) {
                          if (status) {
                              if (auto tab = weak.lock()) {
                                  std::lock_guard guard(tab->mutex_);
                                  tab->state_.isClosable = canClose;
                              }
                          }
                          if (completion) completion(std::move(status));
                      });
                  });
}

void XJGuidedBrowsingTab::close(Completion completion) {
    auto client = associatedClient();
    if (!client) return refuseWithoutClient("Attempted to close tab which is not associated with a client", completion);
    client->close({shared_from_this()}, std::move(completion));
}
