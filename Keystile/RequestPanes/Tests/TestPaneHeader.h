// The password manager library's pane header, as the pane tests see it: a sub-pane showing
// its configuration's title, which keeps the last configuration it was given. Registered once
// per test process under the header class name.
#pragma once

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"

class TestPaneHeader : public HZCredentialRequestPaneHeader {
public:
    explicit TestPaneHeader(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration)
        : HZCredentialRequestPaneHeader(outside::ui::Text(configuration->title().value_or("")).accessibilityIdentifier("header")),
          configuration(std::move(configuration)) {}
    void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& c) override { configuration = c; }
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration;

    static void registerForTests() {
        static const bool registered = [] {
            HZCredentialRequestPaneContext::registerClass(HZCredentialRequestPaneContext::headerClassName,
                                                          [](auto c) { return std::make_shared<TestPaneHeader>(std::move(c)); });
            return true;
        }();
        (void)registered;
    }
};
