#include "platform/media/movie/MovieParameterSets.h"

#include "platform/media/movie/MovieFileOpening.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every value ffmpeg's trace of the clip's headers gives the field `name`.
std::vector<int> traced(const std::string& trace, const std::string& name)
{
    std::vector<int> values;
    std::regex line(" " + name + R"((\[\d+\])? +[01]+ = (\d+))");
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
        values.push_back(std::stoi((*it)[2]));
    return values;
}

int largest(const std::vector<int>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

} // namespace

// What the parameter sets of clips as encoders write them declare of the
// pictures a decoder keeps, read past what may stand before it (field
// coding, HRD parameters, temporal sub-layers): the same as
// ffmpeg's own reading of them says.
TEST(MovieParameterSets, DeclaredPicturesAreReadAsFFmpegReadsThem)
{
    TestEnvironment env;
    struct Case {
        const char* name;
        std::vector<std::string> codec;
    };
    const Case cases[] = {
        { "x264 veryfast", { "-c:v", "libx264", "-preset", "veryfast" } },
        { "x264 fields, HRD",
            { "-c:v", "libx264", "-x264-params", "interlaced=1:nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=500" } },
        { "x264 no B-frames, picture timing, 16 references",
            { "-c:v", "libx264", "-x264-params", "ref=16:bframes=0:pic-struct=1" } },
        { "x265 medium", { "-c:v", "libx265", "-x265-params", "log-level=none" } },
        { "x265 sub-layers, HRD",
            { "-c:v", "libx265", "-x265-params",
                "log-level=none:temporal-layers=1:hrd=1:vbv-maxrate=500:vbv-bufsize=500" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (env.home() / "clip.mov").string();
        std::vector<std::string> arguments { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=s=176x144:r=30", "-frames:v", "12" };
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        arguments.push_back(path);
        auto made = runProgram(arguments, 60);
        if (made.status != 0 && made.standardError.find("Unknown encoder") != std::string::npos) {
            std::printf("[  SKIPPED ] %s: %s", c.name, made.standardError.c_str());
            continue;
        }
        ASSERT_EQ(made.status, 0) << made.standardError;
        auto trace = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "trace", "-i", path, "-c", "copy", "-bsf:v",
                                    "trace_headers", "-frames:v", "1", "-f", "null", "-" },
            60)
                         .standardError;

        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        AVFormatContext* format = nullptr;
        ASSERT_EQ(openMovieDescriptor(fd, std::int64_t(fs::file_size(path)), 10'000'000'000, &format), 0);
        const AVCodecParameters* p = format->streams[0]->codecpar;
        std::optional<int> held;
        int expected = -1;
        if (p->codec_id == AV_CODEC_ID_H264) {
            held = declaredH264PicturesHeld(p->extradata, std::size_t(p->extradata_size));
            int references = largest(traced(trace, "max_num_ref_frames"));
            int buffered = largest(traced(trace, "max_dec_frame_buffering"));
            expected = std::max(references, buffered) + largest(traced(trace, "max_num_reorder_frames")) + 1;
        } else {
            held = declaredHEVCPicturesHeld(p->extradata, std::size_t(p->extradata_size));
            expected = largest(traced(trace, "sps_max_dec_pic_buffering_minus1")) + 2;
        }
        closeMovieDescriptor(format);
        ASSERT_GT(expected, 0) << "ffmpeg's trace names no such field:\n" << trace.substr(0, 2000);
        ASSERT_TRUE(held) << "not read";
        EXPECT_EQ(*held, expected);
    }
}
