/*
 * Checks the partner screen on top of a PartnerManager that downloads from a local HTTP server
 * named in the download-location environment variable. The fixture can write a stored partner list
 * into the test home, and show adds the screen's view to the window and runs a full appearance
 * transition so that the screen starts loading. The tests cover tiles drawn from the stored list,
 * the failure alert and its retry when nothing is stored, and a tile reused while its thumbnail is
 * still loading.
 */
#include "app/help/PartnerCollectionViewCell.h"
#include "app/help/PartnerCollectionViewController.h"
#include "app/toolkit/AlertConfirmView.h"
#include "app/toolkit/LoadingIndicator.h"
#include "app/toolkit/vlk/VLKCacheManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

struct PartnerScreenTest : ::testing::Test {
    TestEnvironment env;
    LocalHttpServer server;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 1160, 600));
    std::shared_ptr<Preferences> preferences = Preferences::create(env.home() / "prefs.plist");
    std::shared_ptr<PartnerManager> manager = PartnerManager::create(DownloadSession::create(), preferences);
    std::shared_ptr<PartnerCollectionViewController> screen = PartnerCollectionViewController::create(manager);

    // Set for each test so the manager downloads from this fixture's server.
    void SetUp() override { ::setenv("SKELLIPER_DOWNLOAD_URL", server.baseURL().c_str(), 1); }
    void TearDown() override { ::unsetenv("SKELLIPER_DOWNLOAD_URL"); }
    void seed(const std::string& json)
    {
        ASSERT_FALSE(FileManager::createDirectory((env.home() / "Library").string()).isError());
        // Writes the file the manager reads its stored list from.
        std::ofstream(env.home() / "Library" / "PartnerList.json") << json;
    }
    void show()
    {
        window->makeKeyAndVisible();
        auto view = screen->view();
        view->setFrame(window->bounds());
        window->addSubview(view);
        // Begin and end together complete the appearance, which is what starts the screen's
        // loading.
        screen->beginAppearanceTransition(true);
        screen->endAppearanceTransition();
        window->layoutIfNeeded();
    }
};

} // namespace

TEST_F(PartnerScreenTest, ShowsTheStoredTilesAtOnce)
{
    seed(R"([{"title":"One","blurb":"First"},{"title":"Two","blurb":"Second"}])");
    // Records a download as done just now, so none is due and the screen relies on the stored list
    // alone.
    preferences->setDouble(env.clock().date().secondsSinceReferenceDate, PartnerManager::LastSuccessfulDownloadTimeKey);
    show();
    env.runUntilIdle();
    window->layoutIfNeeded();
    EXPECT_EQ(screen->collectionViewData().size(), 2u);
    auto cells = screen->collectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    auto first = std::dynamic_pointer_cast<PartnerCollectionViewCell>(screen->collectionView()->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel()->text(), "One");
    // Each tile spans the 1160-point window and is 160 high.
    EXPECT_EQ(first->frame().size.width, 1160);
    EXPECT_EQ(first->frame().size.height, 160);
    EXPECT_EQ(server.requestCount(PartnerManager::PartnerListPath), 0) << "not due within the hour";
}

TEST_F(PartnerScreenTest, WithNothingStoredAFailedDownloadOffersTryAgain)
{
    // Registers the nibs for the loading indicator and the failure alert.
    LoadingIndicator::registerNib();
    AlertConfirmView::registerNibs();
    show();
    EXPECT_TRUE(screen->loadingIndicator()) << "nothing to show yet";
    // Steps test time inside a real-time wait, because the download runs for real while the alert
    // appears through timed animation.
    ASSERT_TRUE(env.waitUntilReal([&] {
        env.advance(0.1);
        return screen->failureAlert() != nullptr;
    }));
    EXPECT_EQ(screen->failureAlert()->titleLabel()->text(), "Sorry");
    EXPECT_TRUE(screen->collectionViewData().empty());

    server.route(PartnerManager::PartnerListPath, 200, R"([{"title":"One","blurb":"First"}])");
    // Runs the alert's yes action, which retries against the list that is now routed.
    screen->failureAlert()->confirmYesBlock();
    // The tiles come once the indicator has finished its wave.
    EXPECT_TRUE(env.waitUntilReal([&] {
        env.advance(0.1);
        window->layoutIfNeeded();
        return screen->collectionView()->visibleCells().size() == 1;
    }));
    EXPECT_EQ(screen->collectionViewData().size(), 1u);
}

TEST_F(PartnerScreenTest, AReusedTileForgetsItsPartner)
{
    VLKCacheManager::defaultManager()->setDelegate(manager);
    auto cell = PartnerCollectionViewCell::create();
    PartnerWidgetInfo info;
    info.title = "One";
    info.blurb = "First";
    info.thumbnailURL = URL::fromString(server.url("/never.png"));
    // The reply is held back until the release call below, so the thumbnail load is still running
    // when the tile is reused.
    server.route("/never.png", { 200, "late", 0, 0, true });
    cell->configureWithPartnerWidgetInfo(info);
    ASSERT_TRUE(cell->cancelableOperation());
    // Reuse cancels the pending load and clears the image and both labels.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->cancelableOperation());
    EXPECT_FALSE(cell->thumbnailImageView()->image());
    EXPECT_EQ(cell->titleLabel()->text(), "");
    EXPECT_EQ(cell->descriptionLabel()->text(), "");
    // Lets the held reply go before the server is destroyed.
    server.release();
}
