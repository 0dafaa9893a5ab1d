#pragma once

#include "platform/Permissions.h"

// Permissions a test sets, with a count of the checks made.
class FakePermissions : public qv::Permissions {
public:
    bool accessibility = true;
    bool canEnable = false;
    bool enableWorks = true;
    bool inputMonitoring = true;
    int checks = 0;
    int enableRequests = 0;

    bool isAccessibilityGranted() override
    {
        ++checks;
        return accessibility;
    }
    bool canEnableAccessibility() override { return !accessibility && canEnable; }
    bool enableAccessibility() override
    {
        ++enableRequests;
        if (enableWorks)
            accessibility = true;
        return enableWorks;
    }
    bool isInputMonitoringGranted() override { return inputMonitoring; }
};
