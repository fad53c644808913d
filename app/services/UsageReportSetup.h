#pragma once
// UsageReportSetup: configures the usage-report client once at launch.
// Threading: main thread, during launch.

class UsageReportSetup {
public:
    static void setup();
    static constexpr const char* applicationIdentifier = "5E4A1C3B-7D2F-4B8A-9C6E-0F1D2A3B4C5D";
};
