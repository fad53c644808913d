/*
 * Configures the shared usage-report client once, with this app's identifier and the prefixes for
 * signals and parameters.
 */
#include "app/services/UsageReportSetup.h"

#include "platform/system/UsageReportClient.h"

void UsageReportSetup::setup()
{
    UsageReportClient::Configuration configuration;
    configuration.appID = applicationIdentifier;
    configuration.defaultSignalPrefix = "v2.";
    configuration.defaultParameterPrefix = "v2.";
    UsageReportClient::shared().initialize(std::move(configuration));
}
