// The clustering inspector: a diagnostic window over one window's clustering engine. It shows
// the engine's status, every tab with a badge of what the engine knows of its page, and the
// clusters as an outline; it reclusters, selects a tab, copies identifiers and starts the
// internal problem report. It keeps a snapshot of the engine's state and replaces it whenever
// the engine announces a change.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"

struct KRTClusterManagerInspector {
    // The snapshot the view shows, refreshed on the engine's two notifications.
    class Model {
    public:
        Model(std::weak_ptr<KRTClusterManager> engine, KRTClusterManager::InspectorState state);
        outside::Observable<std::shared_ptr<const KRTClusterManager::InspectorState>> state;
        // Reads the engine's state again; nothing once the engine is gone.
        void refresh();

    private:
        std::weak_ptr<KRTClusterManager> engine_;
        outside::Subscription updates_;
        outside::Subscription availability_;
    };

    static constexpr double titleIDSpacing = 4;
    // Where the toolbar's items stand.
    static constexpr const char* toolbarItemPlacement = "primaryAction";

    std::weak_ptr<KRTClusterManager> clusterManager;
    std::shared_ptr<Model> model;
    // Handed to the settings page, which calls it after each saved setting.
    std::function<void()> settingsChanged;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

KRTClusterManagerInspector makeInspector(const std::shared_ptr<KRTClusterManager>& engine, std::function<void()> settingsChanged);
