// The partner list as downloaded and stored: any bytes in the list file.
#include "fuzz/FuzzTargets.h"

#include "app/help/PartnerManager.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Preferences.h"
#include "platform/system/DownloadSession.h"

int fuzzPartnerList(const std::uint8_t* data, std::size_t size)
{
    // The manager is made once and kept across inputs, so clearing the scratch folder below
    // removes its files but not the manager.
    static auto manager = PartnerManager::create(
        DownloadSession::create(), Preferences::create(fuzzScratchFolder() / "partner-preferences.plist"));
    clearFuzzScratchFolder();
    auto library = std::filesystem::path(AppHome::pathOf(AppHome::Folder::Library));
    // The library folder is expressed relative to the scratch folder, the form of path
    // writeFuzzInput is given, so the input is written where the manager reads its list file.
    auto relative = std::filesystem::relative(library, fuzzScratchFolder()) / PartnerManager::PartnerListFileName;
    writeFuzzInput(relative, data, size);
    (void)manager->dictionariesFromPartnersListFile();
    // Reading each title's size makes every parsed entry be used.
    for (const auto& partner : manager->partnerWidgetInfoArray())
        (void)partner.title.size();
    return 0;
}
