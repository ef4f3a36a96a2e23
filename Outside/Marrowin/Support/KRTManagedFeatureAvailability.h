// What device management allows of the browser's features. The administrator's managed
// preferences are read from the browser defaults at the moment of use, never cached.
//
// Thread-safe (the defaults are).
#pragma once

class KRTManagedFeatureAvailability {
public:
    static KRTManagedFeatureAvailability& sharedInstance();

    // Device management forbids extensions that are not explicitly allowed (the managed
    // preference "KRTDeviceManagementRestrictsArbitraryExtensions"; off when not set).
    bool doesDeviceManagementRestrictArbitraryExtensions() const;

private:
    KRTManagedFeatureAvailability() = default;
};
