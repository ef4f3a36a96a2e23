// The password manager library's pane header, as the pane tests see it: a sub-pane showing
// its configuration's title, which keeps the last configuration it was given. Registered once
// per test process under the header class name and bound.
#pragma once

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Outside/Base/RuntimeClasses.h"

class TestPaneHeader : public HZCredentialRequestPaneHeader {
public:
    explicit TestPaneHeader(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration)
        : HZCredentialRequestPaneHeader(outside::ui::Text(configuration->title().value_or("")).accessibilityIdentifier("header")),
          configuration(std::move(configuration)) {}
    void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& c) override { configuration = c; }
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration;

    // The password manager library is not loaded by the pane tests: the class is bound in place.
    static void registerForTests() {
        static const bool registered = [] {
            HZCredentialRequestPaneContext::registerClass(HZCredentialRequestPaneContext::headerClassName,
                                                          [](auto c) { return std::make_shared<TestPaneHeader>(std::move(c)); });
            HZCredentialRequestPaneHeaderBinding().cachedClass = outside::runtime::lookUpClass(HZCredentialRequestPaneContext::headerClassName);
            return true;
        }();
        (void)registered;
    }
};
