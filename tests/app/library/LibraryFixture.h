#pragma once
// What the library tests share: clips folders in the test's home, movies made
// by the ffmpeg program, a preferences file, and the analytics events read
// back from the usage-report spool.

#include "app/library/RecordedClip.h"
#include "app/services/UsageReportSetup.h"
#include "platform/foundation/Preferences.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/system/UsageReportClient.h"
#include "platform/ui/Image.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/time.h>

struct LibraryFixture : ::testing::Test {
    TestEnvironment env;
    std::filesystem::path clipsFolder = env.home() / "Documents";
    std::filesystem::path thumbsFolder = env.home() / "Documents" / "thumbs";
    std::filesystem::path preferencesFile = env.home() / "Library" / "Preferences" / "skelliper.plist";

    LibraryFixture()
    {
        std::filesystem::create_directories(thumbsFolder);
        std::filesystem::create_directories(preferencesFile.parent_path());
        Preferences::setStandardPath(preferencesFile);
        RecordedClip::setFoldersForTesting(RecordedClipFolders { clipsFolder.string(), thumbsFolder.string() });
        UsageReportClient::shared().resetForTesting();
        UsageReportSetup::setup();
        Image::setDefaultScale(2);
    }
    ~LibraryFixture() override
    {
        RecordedClip::setFoldersForTesting(std::nullopt);
        UsageReportClient::shared().resetForTesting();
        Preferences::setStandardPath({});
        Image::setDefaultScale(1);
    }

    // A movie in the clips folder, modified `age` seconds ago (older clips list later).
    std::string clip(const std::string& name, TestMovieSpec spec = {}, int age = 0)
    {
        auto path = (clipsFolder / name).string();
        std::string messages;
        EXPECT_TRUE(makeTestMovieWithFFmpeg(path, spec, &messages)) << messages;
        if (age) {
            struct timeval times[2];
            gettimeofday(&times[0], nullptr);
            times[0].tv_sec -= age;
            times[1] = times[0];
            utimes(path.c_str(), times);
        }
        return path;
    }

    // Opens the clip's movie while the reader program says nothing, so its
    // reading ends not checked; the gate's own reader is back afterwards.
    void openUnchecked(RecordedClip& recorded)
    {
        auto& gate = MovieReadingGate::shared();
        auto silent = env.home() / "silent-reader";
        std::ofstream(silent) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
        gate.forgetVerdictsForTesting();
        gate.setReaderProgramForTesting(silent.string());
        EXPECT_FALSE(recorded.asset());
        gate.setReaderProgramForTesting(std::nullopt);
        EXPECT_EQ(recorded.refusal(), MovieVerdict::NotChecked);
    }

    std::vector<nlohmann::json> events(const std::string& name)
    {
        UsageReportClient::shared().flush();
        std::ifstream in(UsageReportClient::shared().spoolPath());
        std::vector<nlohmann::json> found;
        for (std::string line; std::getline(in, line);) {
            auto json = nlohmann::json::parse(line);
            if (json["type"] == "v2." + name)
                found.push_back(json["payload"]);
        }
        return found;
    }
    std::vector<std::string> eventTypes(const std::string& name)
    {
        std::vector<std::string> types;
        for (auto& payload : events(name))
            types.push_back(payload.value("v2.event_type", ""));
        return types;
    }
};
