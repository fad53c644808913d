#pragma once
// A temporary app home with one store file, checked with the sqlite3 shell
// after every test.

#include "platform/store/Store.h"
#include "tests/platform/store/TestRecords.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Runs the sqlite3 shell on `path` and returns what it printed.
inline std::string sqliteShell(const std::filesystem::path& path, const std::string& sql)
{
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string command = "sqlite3 " + quoted(path.string()) + " " + quoted(sql) + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = env.home() / "test.store";
        configuration.filePath = path.string();
        configuration.schemaVersion = 1;
        configuration.objectClasses = allTestClasses();
    }

    void TearDown() override
    {
        store.reset();
        env.runUntilIdle();
        if (std::filesystem::exists(path) && checkIntegrity) {
            EXPECT_EQ(sqliteShell(path, "PRAGMA integrity_check"), "ok");
        }
    }

    std::shared_ptr<Store> open()
    {
        auto opened = Store::open(configuration);
        EXPECT_FALSE(opened.isError()) << (opened.isError() ? opened.error().description() : "");
        return opened.isError() ? nullptr : opened.value();
    }

    void write(const std::shared_ptr<Store>& s, const std::function<void()>& block)
    {
        auto result = s->transactionWithBlock([&]() -> ErrorOr<void> {
            block();
            return {};
        });
        ASSERT_FALSE(result.isError()) << result.error().description();
    }

    TestEnvironment env;
    std::filesystem::path path;
    StoreConfiguration configuration;
    std::shared_ptr<Store> store;
    bool checkIntegrity = true;
};
