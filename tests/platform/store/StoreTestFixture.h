/*
 * Gives each store test a scratch home and a configuration for one store file at schema version 1
 * that lists every test record class. Tests open the store with open(), keep it in the store field
 * and change it with write(). TearDown then releases the store, drains the environment and asks
 * the sqlite3 shell for an integrity check.
 */
#pragma once
// A temporary app home with one store file, checked with the sqlite3 shell
// after every test.

#include "platform/store/Store.h"
#include "tests/platform/store/TestRecords.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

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
        // The store is dropped before runUntilIdle so that work still queued can finish before the
        // file is checked.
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
