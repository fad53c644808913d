/*
 * Checks how internal errors are built and logged, and how a comma-separated string of sort keys
 * becomes sort descriptors.
 */
#include "app/toolkit/vlk/VLKInternalError.h"
#include "app/toolkit/vlk/VLKSortDescriptor.h"
#include "platform/foundation/StandardErrorLog.h"

#include <gtest/gtest.h>

TEST(VLKInternalError, PreconditionErrorAndConsoleLine)
{
    testing::internal::CaptureStderr();
    // A precondition error has a fixed code and wraps the condition in double parentheses. It
    // copies its description under the localized-description key and logs domain, description and
    // function joined by " | ".
    Error error = VLKPreconditionError("completion", "fetchResourceForURL");
    // The log is flushed before capture ends, so its line is in the captured text.
    StandardErrorLog::flush();
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.code, 44324344);
    EXPECT_EQ(error.domain, VLKInternalErrorDomain);
    EXPECT_EQ(error.localizedDescription, "Invalid condition not satisfying: ((completion))");
    EXPECT_EQ(error.userInfo[VLKLocalizedDescriptionKey].toString(), error.localizedDescription);
    EXPECT_EQ(console,
        std::string(VLKInternalErrorDomain)
            + " | Invalid condition not satisfying: ((completion)) | fetchResourceForURL\n");

    testing::internal::CaptureStderr();
    Error plain = VLKInternalError("broken", 7, { { "extra", Value(1) } });
    StandardErrorLog::flush();
    // With no function given, the log line ends with an empty last field.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(VLKInternalErrorDomain) + " | broken | \n");
    EXPECT_EQ(plain.code, 7);
    EXPECT_EQ(plain.userInfo["extra"].toInteger(), 1);
}

TEST(VLKSortDescriptor, KeysAreTrimmedAndEmptyKeysReported)
{
    testing::internal::CaptureStderr();
    // Keys are split at commas and trimmed. The blank last key still yields a descriptor, with no
    // key, and logs a precondition message. The ascending flag is copied into every descriptor.
    auto descriptors = VLKSortDescriptor::sortDescriptorsWithKeys(" name, displayOrder ,  ", false);
    StandardErrorLog::flush();
    std::string console = testing::internal::GetCapturedStderr();
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(descriptors[0], (VLKSortDescriptor { "name", false }));
    EXPECT_EQ(descriptors[1], (VLKSortDescriptor { "displayOrder", false }));
    EXPECT_EQ(descriptors[2].key, std::nullopt);
    EXPECT_NE(console.find("Invalid condition not satisfying: ((trimmedSortKey.length))"), std::string::npos);
}
