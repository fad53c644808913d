/*
 * Checks the settings section model: which video rows appear, how cameras are ordered, and how
 * sections work out and report their selection on opening and closing. A Listener records each
 * delegate callback as a line of text. The tests compare the whole log, so both the calls made and
 * their order count.
 */
#include "app/settings/SettingsSectionInfo.h"
#include "app/settings/SettingsTableViewController.h"

#include "tests/app/settings/SettingsFixture.h"

#include <gtest/gtest.h>

namespace {

using R = SettingsRowIdentifier;

class Listener : public SettingsSectionInfoDelegate {
public:
    void settingsSectionInfoDidChangeSelectedRow(SettingsSectionInfo&, std::int64_t from, std::int64_t to) override
    {
        log.push_back("select " + text(from) + " -> " + text(to));
    }
    void settingsSectionInfoDidOpen(SettingsSectionInfo&) override { log.push_back("open"); }
    void settingsSectionInfoDidClose(SettingsSectionInfo&) override { log.push_back("close"); }
    // NotFound prints as none, giving log lines such as select none -> 1.
    static std::string text(std::int64_t row) { return row == NotFound ? "none" : std::to_string(row); }
    std::vector<std::string> log;
};

}

TEST(SettingsSectionInfo, VideoRowsFollowWhatTheEngineOffers)
{
    // Without codec choice, row 5 is dropped and row 7 moves ahead of row 6. Without color spaces,
    // row 6 is dropped.
    struct Case {
        bool codecs, colorSpaces;
        std::vector<int> rows;
    } cases[] = {
        { true, true, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { true, false, { 0, 1, 2, 3, 4, 5, 7 } },
        { false, true, { 0, 1, 2, 3, 4, 7, 6 } },
        { false, false, { 0, 1, 2, 3, 4, 7 } },
    };
    for (const auto& c : cases) {
        std::vector<int> rows;
        for (auto row : SettingsSectionInfo::videoRowIdentifiers(c.codecs, c.colorSpaces))
            rows.push_back(int(row));
        EXPECT_EQ(rows, c.rows) << c.codecs << c.colorSpaces;
    }
}

TEST(SettingsTableViewController, CamerasAreListedInTheOrderOfTheLenses)
{
    using C = CameraDevice;
    // The list follows the lens order, ultra wide to telephoto, with the front camera last and a
    // Dual device left out.
    EXPECT_EQ(SettingsTableViewController::orderedCameraDevices({ C::Front, C::WideAngle }),
        (std::vector<C> { C::WideAngle, C::Front }));
    EXPECT_EQ(SettingsTableViewController::orderedCameraDevices({ C::Front, C::Telephoto, C::WideAngle, C::UltraWide, C::Dual }),
        (std::vector<C> { C::UltraWide, C::WideAngle, C::Telephoto, C::Front }));
}

struct SettingsSections : SettingsFixture {
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(SettingsSections, OpeningWorksOutTheSelectionOfTheListSections)
{
    // Aspect ratios: no ratio selects the native row; a ratio no row holds keeps the selection.
    auto ratios = SettingsSectionInfo::createWithSectionIdentifier(1, listener);
    EXPECT_EQ(ratios->rowCount(), 8);
    edited()->setAspectRatio(nullptr);
    ratios->setOpen(true, true);
    // With no ratio, the first, native row is selected.
    EXPECT_EQ(ratios->selectedRow(), 0);
    ratios->setOpen(false, true);
    EXPECT_EQ(ratios->selectedRow(), 0) << "closing keeps the selection of a list section";
    auto odd = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    odd->setRatio(3.3f);
    edited()->setAspectRatio(odd);
    ratios->setOpen(true, false);
    // The 3.3 custom ratio matches no row, so the earlier row 0 stays selected.
    EXPECT_EQ(ratios->selectedRow(), 0);
    edited()->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    ratios->setOpen(false, false);
    ratios->setOpen(true, false);
    // Opening again recomputes the selection, so CinemaScope lands on row 4.
    EXPECT_EQ(ratios->selectedRow(), 4);
    // Only the two calls passing true as the second flag were reported. Working out the selection
    // on opening was not reported.
    EXPECT_EQ(listener->log, (std::vector<std::string> { "open", "close" }));

    // Presets: unchanged default settings match a row; a change matches none.
    auto presets = SettingsSectionInfo::createWithSectionIdentifier(5, listener);
    SettingsManager::sharedManager()->setUpdatedSettings(SettingsManager::sharedManager()->defaultSettings());
    presets->setOpen(true, false);
    EXPECT_NE(presets->selectedRow(), NotFound);
    presets->setOpen(false, false);
    edited()->setFramingGridOn(!edited()->framingGridOn());
    presets->setOpen(true, false);
    // Toggling the framing grid makes the settings match no preset.
    EXPECT_EQ(presets->selectedRow(), NotFound);
}

TEST_F(SettingsSections, ClosingOtherSectionsClearsTheSelectionAndRepeatsAreSilent)
{
    auto audio = SettingsSectionInfo::createWithSectionIdentifier(2, listener);
    EXPECT_EQ(audio->title(), "AUDIO");
    audio->setOpen(true, true);
    audio->setOpen(true, true);
    audio->setSelectedRow(1);
    audio->setSelectedRow(1);
    audio->setOpen(false, true);
    audio->setOpen(false, true);
    // Opening or closing twice reports once, but setting the same row twice reports both times.
    // Closing this section clears its selection.
    EXPECT_EQ(listener->log, (std::vector<std::string> { "open", "select none -> 1", "select 1 -> 1", "select 1 -> none", "close" }));
    // An index one past the last row gives no index path.
    EXPECT_FALSE(audio->indexPathForRowIndex(audio->rowCount()));
    EXPECT_EQ(audio->indexPathForRowIndex(1)->section, 2);
    // A row identifier this section lacks gives row NotFound.
    EXPECT_EQ(audio->indexPathForRowIdentifier(R::Camera).row, NotFound);
    EXPECT_EQ(audio->indexPathForRowIdentifier(R::SampleRate).row, 1);
}
