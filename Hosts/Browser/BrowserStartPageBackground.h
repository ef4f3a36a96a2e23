// The start page's backgrounds in the browser host, for one profile: the start page background
// manager over the profile's background file (the picture the person chose), the background
// image manager (it draws the profile's generated background and keeps the backgrounds of
// profiles and tab groups), both over the profile's tab groups and profiles, and the
// downloadable background image assets, of which the host is the delegate.
//
// Choosing checks the picture first (its header is read first, so an oversized picture is
// refused before any pixel is decoded; a damaged, unreadable or unsupported one is refused with
// a message that says which; what was stored before stays), then hands it to the start page
// background manager, which decodes it, turns it upright, post-processes it for readable text
// over it and stores it as the profile's background file ("StartPageBackground/Background.heic",
// folder 0700, file 0600) with its luminance and name tags.
//
// Loading asks the background image manager, through the site metadata manager it serves, for
// the default profile's own background (a profile background it stored: a generated one tiled);
// without one, it answers the start page background manager's picture scaled to cover a window
// of the given size (centred, cropped to it); while that has none either (nothing chosen, a
// file that no longer decodes, or not loaded yet), it answers the generated profile background
// tiled over the window, and stores it as the profile's background (tiled), which is served
// from then on until a picture is chosen. A named profile's page without a background of its
// own shows a tile drawn from the profile's symbol, stored by the start page background manager
// as the profile's own generated background and repeated over the window. The manager announces each background it installs (the embedded thumbnail first, then
// the whole picture): watchers are told on the main queue and load again.
//
// Main queue; completions come on the main queue.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <memory>
#include <string>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/Result.h"
#include "Outside/Imaging/Image.h"

class KRTBackgroundImageAssetController;
class KRTBackgroundImageManager;
class KRTRBImage;
class KRTSiteMetadataManager;
class KRTStartPageBackgroundManager;
class QNTabGroupManager;

namespace lumora::browser {

// The stored background file of a profile.
std::filesystem::path startPageBackgroundFile(const std::filesystem::path& profile);
// The profile folder the browser uses when none is named ($XDG_DATA_HOME/lumora/Browser).
std::filesystem::path defaultBrowserProfile();
// The profile's tab collection (its profiles, tab groups and start page layout). The default
// profile's is the one the sync service syncs, the browser container's; a collection the
// default profile kept in its own folder before ("TabCollection.db") is moved there when that
// has none yet, or holds nothing the server lacks (that one is then kept aside beside it). When
// both hold tab groups of their own, or one is in use elsewhere, the earlier one stays and is
// used. Any other profile keeps "TabCollection.db" in its folder.
std::filesystem::path browserTabCollectionPath(const std::filesystem::path& profile);

struct StartPageBackground {
    outside::imaging::ImagePtr image;  // `width` x `height` pixels
    // The appearance text over it takes (an `Outside/UI/Appearance.h` name).
    std::string appearanceName;
    // False for the generated profile background.
    bool chosen = false;
};

// A picture offered as the start page's background and not kept yet: what the start page
// background manager shows of it (the decoded picture) and its name.
struct OfferedStartPageBackground {
    outside::imaging::ImagePtr thumbnail;
    std::string name;
};

// Whose start page it is: the profile's own (no identifier), a tab group's of the profile (its
// UUID) or a named profile's of the profile's store (its identifier).
struct StartPageOwner {
    std::string identifier;
    bool namedProfile = false;
    bool operator==(const StartPageOwner&) const = default;
};

class StartPageBackgrounds {
public:
    // The profile's, made once per profile and kept for the process's life.
    static std::shared_ptr<StartPageBackgrounds> forProfile(const std::filesystem::path& profile);

    // Stores `imageFile` as the profile's start page background; the completion says whether.
    // A bare file name that names no file in the working folder is a published background's:
    // it is downloaded first.
    void choose(const std::filesystem::path& imageFile, std::function<void(outside::Status)> completion, const StartPageOwner& owner = {});
    // Offers `imageFile` as the background, checked as a choice is: the start page background
    // manager decodes it and keeps it, with the luminance its name gives (the picture's own
    // when it gives none), until it is kept or another picture is offered. The completion (main
    // queue) gets its thumbnail and name; an offer overtaken by a newer one is answered with a
    // failure and leaves the newer one alone. The thumbnail is there while the owner's page
    // shows backgrounds.
    void offer(const std::filesystem::path& imageFile, std::function<void(outside::Result<OfferedStartPageBackground>)> completion,
               const StartPageOwner& owner = {});
    // Keeps the offered picture as the owner's background, committed with the luminance of
    // its offer; the completion (main queue) once it is stored, or says why not.
    void keepOffered(std::function<void(outside::Status)> completion, const StartPageOwner& owner = {});
    // Removes the owner's chosen background: the profile's generated one shows again on the
    // profile's page, the profile's background on a tab group's or named profile's.
    void remove(std::function<void(outside::Status)> completion, const StartPageOwner& owner = {});
    // Whether the profile keeps a background of any kind; for a tab group or a named profile,
    // whether it keeps one of its own (main queue).
    bool hasBackground(const StartPageOwner& owner = {}) const;
    // The owner's background for a window of `width` x `height` pixels (each 1 to 16384).
    void load(int width, int height, std::function<void(outside::Result<StartPageBackground>)> completion, const StartPageOwner& owner = {});
    // `changed` runs on the main queue whenever the background changed, until the subscription
    // ends. The owner's page watches from its opening: a tab group's or a named profile's own
    // background is read again from its file then.
    [[nodiscard]] outside::Subscription watch(std::function<void()> changed, const StartPageOwner& owner = {});
    // The start page of the tab group of the profile, or of the named profile of its store,
    // that `name` names (its identifier or its title); a failure naming it for none, or for a
    // title several share.
    outside::Result<StartPageOwner> tabGroupPage(const std::string& name) const;
    outside::Result<StartPageOwner> namedProfilePage(const std::string& name) const;
    // The profile's tab groups and profiles (its "TabCollection.db"), which both managers
    // observe for removals and the background image manager reads; the start page uses the same.
    const std::shared_ptr<QNTabGroupManager>& tabGroupManager() const { return tabGroups_; }

    // Waits for the asset controller's queued installation work (before the process ends).
    void savePendingChangesBeforeTermination();

    const std::shared_ptr<KRTStartPageBackgroundManager>& startPageBackgroundManager() const { return startPageManager_; }
    const std::shared_ptr<KRTBackgroundImageManager>& backgroundImageManager() const { return imageManager_; }
    const std::shared_ptr<KRTBackgroundImageAssetController>& assetController() const { return assets_; }

    struct AssetDelegate;

private:
    explicit StartPageBackgrounds(const std::filesystem::path& profile);
    void loadChosenOrGenerated(int width, int height, std::function<void(outside::Result<StartPageBackground>)> completion);
    void chooseFile(const std::filesystem::path& imageFile, std::function<void(outside::Status)> completion, const StartPageOwner& owner);
    void chooseDownloaded(const std::string& name, std::function<void(outside::Status)> completion, const StartPageOwner& owner);
    // Whether a tab group or a named profile keeps a background of its own (main queue).
    bool ownsBackground(const StartPageOwner& owner) const;
    void chooseNext();
    // `completion` wrapped so that a success is answered once the background image manager
    // read the stored file again.
    std::function<void(outside::Status)> answeredOnceReread(std::function<void(outside::Status)> completion);
    // Clears a generated background kept in the file, then runs `next` (main queue).
    void clearGeneratedThen(std::function<void()> next);
    // Runs `stored` (main queue) once the manager finished storing (or clearing) the
    // background of `identifier` ("" the global one).
    void whenStored(const std::string& identifier, std::function<void()> stored);
    // The file the owner's background is stored in.
    std::filesystem::path storedFile(const StartPageOwner& owner = {}) const;
    // Whether a tile drawn from a named profile's symbol was set going as its background, to
    // run `then` (main queue) once it is stored or given up.
    bool generatesOwnTile(const StartPageOwner& owner, std::function<void()> then);

    const std::filesystem::path profile_;
    // Choices run one after another: the start page background manager keeps one picture
    // prefetched, and a second choice that ran beside the first would find it committed and
    // never hear back.
    std::mutex choicesLock_;
    struct Choice {
        std::filesystem::path imageFile;
        std::function<void(outside::Status)> completion;
        StartPageOwner owner;
    };
    std::deque<Choice> choices_;
    bool choosing_ = false;
    std::shared_ptr<QNTabGroupManager> tabGroups_;
    std::shared_ptr<KRTStartPageBackgroundManager> startPageManager_;
    std::shared_ptr<KRTBackgroundImageManager> imageManager_;
    // Serves the background image manager's backgrounds to the start page.
    std::shared_ptr<KRTSiteMetadataManager> siteMetadata_;
    std::shared_ptr<AssetDelegate> assetDelegate_;
    std::shared_ptr<KRTBackgroundImageAssetController> assets_;
    std::shared_ptr<KRTRBImage> generatedTile_;  // main queue
    // The newest offer (main queue): its number, whether it is still being decoded, and the
    // luminance it is kept with.
    std::uint64_t offers_ = 0;
    bool offering_ = false;
    // Offers and choices begun (main queue): each takes the manager's one prefetched picture.
    std::uint64_t prefetchUses_ = 0;
    // Named profiles whose generated tile was handed to the manager in this run (main queue).
    std::set<std::string> tilesGenerated_;
    std::optional<double> offeredLuminance_;
    // Until the manager's next announcement of a stored background, by identifier.
    std::map<std::string, std::vector<std::function<void()>>> whenStored_;
    outside::Subscription storedAnnouncements_;
};

// The profile's StartPageBackgrounds::choose and load.
void chooseStartPageBackground(const std::filesystem::path& profile, const std::filesystem::path& imageFile,
                               std::function<void(outside::Status)> completion, const StartPageOwner& owner = {});
void loadStartPageBackground(const std::filesystem::path& profile, int width, int height,
                             std::function<void(outside::Result<StartPageBackground>)> completion, const StartPageOwner& owner = {});

}  // namespace lumora::browser
