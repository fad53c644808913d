#include "platform/media/movie/FFmpegLogLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

long lines(const std::string& text)
{
    return long(std::count(text.begin(), text.end(), '\n'));
}

// What a damaged clip's decoders say for each packet, from four threads of one decoder.
std::string complaint(int i, std::string* message)
{
    *message = i % 2 ? "no frame!\n" : "missing picture in access unit with size 4\n";
    return "[h264 @ 0x" + std::to_string(1000 + i % 4) + "] " + *message;
}

}

// Two complaints alternating a hundred thousand times in a second: a burst's
// worth of lines, and the next burst opens with how many were held back.
TEST(FFmpegLogLimiter, AFloodWritesOneBurstAndCountsTheRest)
{
    FFmpegLogLimiter limiter;
    std::string written, message;
    for (int i = 0; i < 100000; ++i) {
        auto line = complaint(i, &message);
        written += limiter.admit(line, message, 50 + i * 1e-5);
    }
    EXPECT_EQ(lines(written), FFmpegLogLimiter::LinesPerBurst);
    EXPECT_EQ(written.rfind("[h264 @ 0x1000] missing picture in access unit with size 4\n", 0), 0u) << written;

    auto next = limiter.admit("[mov @ 0x1] stream 0, offset 0x2c: partial file\n",
        "stream 0, offset 0x2c: partial file\n", 50 + FFmpegLogLimiter::BurstSeconds + 1);
    EXPECT_EQ(next,
        "FFmpeg: " + std::to_string(100000 - FFmpegLogLimiter::LinesPerBurst)
            + " more messages were not shown\n[mov @ 0x1] stream 0, offset 0x2c: partial file\n");
}

// The same message again (from any of the decoder's threads) is counted, and
// told when another message comes.
TEST(FFmpegLogLimiter, RepeatsAreCountedNotWritten)
{
    FFmpegLogLimiter limiter;
    std::string written;
    for (int i = 0; i < 1000; ++i)
        written += limiter.admit("[h264 @ 0x" + std::to_string(i % 4) + "] no frame!\n", "no frame!\n", 0.001 * i);
    EXPECT_EQ(written, "[h264 @ 0x0] no frame!\n");
    written = limiter.admit("[h264 @ 0x2] decode_slice_header error\n", "decode_slice_header error\n", 2);
    EXPECT_EQ(written, "    Last message repeated 999 times\n[h264 @ 0x2] decode_slice_header error\n");
}
