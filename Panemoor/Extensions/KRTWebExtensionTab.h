// The host's tabs and windows as the browser's web extensions see them: the interfaces the
// host's tab and window objects implement (over the engine's own), their identifier constants,
// a tab's remembered position, and the conversions of the host's per-site camera and
// microphone permission into the engine's permission decision.
//
// Used on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/WebEngine/WebExtensionController.h"

namespace outside::webengine {
class WebView;
}
class KRTTranslationContext;
class KRTWebExtensionData;
class KRTWebExtensionTab;
class KRTWebExtensionWindow;

inline constexpr double KRTWebExtensionTabIDNone = -1;
inline constexpr double KRTWebExtensionTabIDZero = 0;
inline constexpr double KRTWebExtensionTabIDNull = -100;
inline constexpr double KRTWebExtensionWindowIDNone = -1;
inline constexpr double KRTWebExtensionWindowIDZero = 0;
inline constexpr double KRTWebExtensionWindowIDNull = -100;
inline constexpr double KRTWebExtensionWindowIDCurrent = -2;
// The prefix of the host's toolbar item identifiers of web extensions.
inline constexpr std::string_view KRTWebExtensionToolbarIdentifierPrefix = "WebExtension-";

// The host's changed-property bits of a tab (tabs.onUpdated); other bits are the host's own.
enum KRTWebExtensionTabChangedProperty : std::uint64_t {
    KRTWebExtensionTabChangedPropertyTitle = 1 << 0,
    KRTWebExtensionTabChangedPropertyURL = 1 << 1,
    KRTWebExtensionTabChangedPropertyPinned = 1 << 2,
    KRTWebExtensionTabChangedPropertyLoading = 1 << 3,
    KRTWebExtensionTabChangedPropertyMuted = 1 << 4,
};

struct KRTWebExtensionTabViewSize {
    double width = 0;
    double height = 0;
};

struct KRTWebExtensionWindowGeometry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Where a tab was: its window's identifier and its index there.
class KRTWebExtensionTabPosition {
public:
    static constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

    // The tab's window and its index in that window's tabs (kNotFound when it is not among
    // them); a tab without a window gives KRTWebExtensionWindowIDNone and 0.
    explicit KRTWebExtensionTabPosition(const KRTWebExtensionTab& tab);
    KRTWebExtensionTabPosition(double windowID, std::size_t index) : windowID_(windowID), index_(index) {}

    double windowID() const { return windowID_; }
    std::size_t index() const { return index_; }

private:
    double windowID_;
    std::size_t index_;
};

class KRTWebExtensionTab : public outside::webengine::WebExtensionTab, public std::enable_shared_from_this<KRTWebExtensionTab> {
public:
    virtual void mute() = 0;
    virtual void unmute() = 0;
    virtual void toggleReader() = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual void reload() = 0;
    virtual void reloadFromOrigin() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void close() = 0;
    virtual void select() = 0;

    virtual double idForWebExtensions() const = 0;
    virtual std::shared_ptr<outside::webengine::WebView> webViewForExtensions() const = 0;
    std::shared_ptr<outside::webengine::WebView> tabWebView() const override { return webViewForExtensions(); }
    virtual std::optional<std::string> urlForExtensions() const = 0;
    virtual std::optional<std::string> expectedOrCurrentURL() const = 0;
    virtual std::optional<std::string> expectedOrCurrentURLOrLastActiveURL() const = 0;
    virtual std::optional<std::string> pendingURLForWebExtensions() const = 0;
    virtual bool isLoadingComplete() const = 0;
    virtual bool isAudible() const = 0;
    virtual bool isMuted() const = 0;
    virtual bool isFrontmost() const = 0;
    virtual bool isSelected() const = 0;
    virtual bool isPinnedTab() const = 0;
    virtual bool isPrivate() const = 0;
    virtual bool isArticle() const = 0;
    virtual bool isInReaderMode() const = 0;
    virtual std::string tabTitle() const = 0;
    virtual KRTWebExtensionTabViewSize tabViewSize() const = 0;
    virtual std::shared_ptr<KRTWebExtensionWindow> webExtensionWindow() const = 0;
    // The profile's server identifier.
    virtual std::string profile() const = 0;
    virtual std::shared_ptr<KRTTranslationContext> translationContext() const = 0;

    virtual std::optional<KRTWebExtensionTabPosition> previousWebExtensionTabPosition() const = 0;
    virtual void setPreviousWebExtensionTabPosition(std::optional<KRTWebExtensionTabPosition> position) = 0;
    virtual std::uint64_t changedPropertiesForOnUpdatedWebExtensionEvent() const = 0;
    virtual void setChangedPropertiesForOnUpdatedWebExtensionEvent(std::uint64_t mask) = 0;
    virtual double zoomFactor() const = 0;
    virtual void setZoomFactor(double factor) = 0;
};

class KRTWebExtensionWindow : public outside::webengine::WebExtensionWindow, public std::enable_shared_from_this<KRTWebExtensionWindow> {
public:
    virtual void validateToolbarItemForExtension(const std::shared_ptr<KRTWebExtensionData>& data) = 0;
    // Moves `tab` before `beforeTab` (to the end when none).
    virtual bool moveWebExtensionTab(const std::shared_ptr<KRTWebExtensionTab>& tab, const std::shared_ptr<KRTWebExtensionTab>& beforeTab,
                                     outside::Error* error) = 0;

    virtual double idForWebExtensions() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isPrivate() const = 0;
    virtual bool isPopupWindow() const = 0;
    virtual bool isVisibleToExtensions() const = 0;
    virtual KRTWebExtensionWindowGeometry webExtensionWindowGeometry() const = 0;
    virtual std::vector<std::shared_ptr<KRTWebExtensionTab>> webExtensionTabs() const = 0;
    virtual std::shared_ptr<KRTWebExtensionTab> activeWebExtensionTab() const = 0;
    // The profile's server identifier.
    virtual std::string profile() const = 0;
};

// The engine's permission decisions.
enum class KRTWevPermissionDecision : int { Prompt = 0, Grant = 1, Deny = 2 };

KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecision(std::int64_t permission);
KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecisionCamera(std::uint64_t mask);
KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecisionMicrophone(std::uint64_t mask);
