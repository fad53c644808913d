#include "platform/audio/AlsaAudioOutput.h"
#include "platform/audio/AudioSessionTypes.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The sound devices the tests play on, chosen by the ALSA configuration a
// test names: none touches the machine's own sound card.  Each runs in a
// child process of its own (a death test's), which starts with nothing of
// ALSA loaded and whose threads are only the test's.
const fs::path alsaConfigurations = fs::path(SKELLIPER_SOURCE_ROOT) / "tests" / "support" / "alsa";

void useAlsaConfiguration(const char* name)
{
    setenv("ALSA_CONFIG_PATH", (alsaConfigurations / name).c_str(), 1);
}

// Threads of this process that run at a lower priority than the process
// (a higher nice value), one line each.
std::string threadsBelowTheProcess()
{
    std::string found;
    auto process = processState(getpid());
    for (const auto& thread : processThreads(getpid())) {
        if (process && thread.nice > process->nice)
            found += "thread " + std::to_string(thread.pid) + " (" + thread.name + ") runs at nice "
                + std::to_string(thread.nice) + ", the process at " + std::to_string(process->nice) + "\n";
    }
    return found;
}

std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    for (const auto& thread : processThreads(getpid()))
        ids.insert(thread.pid);
    return ids;
}

// A 440 Hz tone, `frames` frames from `first`, in `format`'s samples.
std::vector<std::uint8_t> tone(const AudioStreamFormat& format, int first, int frames)
{
    std::vector<std::uint8_t> bytes(std::size_t(frames) * format.bytesPerFrame());
    for (int frame = 0; frame < frames; ++frame) {
        double value = 0.25 * std::sin(2 * M_PI * 440 * (first + frame) / format.sampleRate);
        for (int channel = 0; channel < format.channelCount; ++channel) {
            auto at = bytes.data()
                + (std::size_t(frame) * format.channelCount + channel) * (format.bytesPerFrame() / format.channelCount);
            if (format.sampleFormat == AudioSampleFormat::Int16) {
                auto sample = std::int16_t(std::lround(value * 32767));
                std::memcpy(at, &sample, sizeof sample);
            } else {
                auto sample = float(value);
                std::memcpy(at, &sample, sizeof sample);
            }
        }
    }
    return bytes;
}

// Writes what went wrong on standard error and gives the child's exit status.
int report(const std::string& faults)
{
    std::fputs(faults.c_str(), stderr);
    std::fflush(stderr);
    return faults.empty() ? 0 : 1;
}

// Plays a second of a tone in `format` on the device that keeps what it is
// given, handed over a tenth of a second at a time as a player does; what
// comes in another format, or after close, is dropped.
std::string playASecond(const AudioStreamFormat& format)
{
    TemporaryDirectory folder;
    const auto soundFile = folder.path() / "played.raw";
    useAlsaConfiguration("recording.conf");
    setenv("SKELLIPER_TEST_SOUND_FILE", soundFile.c_str(), 1);
    std::string faults;
    const auto before = threadIds();
    auto output = AlsaAudioOutput::create();
    auto opened = output->open(format);
    if (opened.isError())
        return "open: " + opened.error().description() + "\n";
    std::vector<std::uint8_t> sent;
    const int tenth = int(format.sampleRate / 10);
    for (int i = 0; i < 10; ++i) {
        auto bytes = tone(format, i * tenth, tenth);
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        output->enqueue(*SampleBuffer::createAudio(format, std::move(bytes), Time(i * tenth, int(format.sampleRate))));
        // One in another format is dropped.
        auto other = format;
        other.sampleFormat
            = format.sampleFormat == AudioSampleFormat::Int16 ? AudioSampleFormat::Float32 : AudioSampleFormat::Int16;
        output->enqueue(*SampleBuffer::createAudio(other, tone(other, 0, tenth), Time(0, 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        faults += threadsBelowTheProcess();
    }
    if (!output->isOpen())
        faults += "the output closed by itself\n";
    output->close();
    if (output->isOpen())
        faults += "the output is still open after close\n";
    output->enqueue(*SampleBuffer::createAudio(format, tone(format, 0, tenth), Time(0, 1)));
    faults += threadsBelowTheProcess();
    if (threadIds() != before)
        faults += "close left " + std::to_string(threadIds().size() - before.size()) + " threads behind\n";
    std::ifstream in(soundFile, std::ios::binary);
    std::vector<std::uint8_t> played { std::istreambuf_iterator<char>(in), {} };
    if (played != sent)
        faults += "the device got " + std::to_string(played.size()) + " bytes, not the " + std::to_string(sent.size())
            + " sent\n";
    return faults;
}

// A second of sound plays in each format, with no thread of the process at
// a lower priority than the process's own — one that would starve beside
// busy programs and hold up whatever waits for it — and close leaves none.
TEST(AlsaAudioOutput, PlaysASecondInEachFormatWithNoLowerPriorityThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (auto sampleFormat : { AudioSampleFormat::Int16, AudioSampleFormat::Float32 }) {
        AudioStreamFormat format { 48000, 2, sampleFormat };
        EXPECT_EXIT(_exit(report(playASecond(format))), testing::ExitedWithCode(0), testing::IsEmpty())
            << (sampleFormat == AudioSampleFormat::Int16 ? "Int16" : "Float32");
    }
}

// The edges of what open takes play on the device that plays into nothing.
std::string openTheEdges()
{
    useAlsaConfiguration("null.conf");
    std::string faults;
    const AudioStreamFormat edges[] = {
        { 1, 1, AudioSampleFormat::Int16 },
        { 384000, 8, AudioSampleFormat::Float32 },
        { 44100, 1, AudioSampleFormat::Float32 },
    };
    auto output = AlsaAudioOutput::create();
    for (const auto& format : edges) {
        auto opened = output->open(format);
        if (opened.isError()) {
            faults += std::to_string(format.channelCount) + " channels at " + std::to_string(format.sampleRate) + ": "
                + opened.error().description() + "\n";
            continue;
        }
        const int frames = std::max(1, int(format.sampleRate / 10));
        output->enqueue(*SampleBuffer::createAudio(format, tone(format, 0, frames), Time(0, 1)));
    }
    output->close();
    return faults + threadsBelowTheProcess();
}

TEST(AlsaAudioOutput, OpensTheEdgesOfWhatItTakes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(report(openTheEdges())), testing::ExitedWithCode(0), testing::IsEmpty());
}

// Where the default device's card does not exist, open says so with ALSA's
// reason, and nothing of ALSA's reaches standard error.
std::string openOnAMissingCard()
{
    useAlsaConfiguration("missing-card.conf");
    auto output = AlsaAudioOutput::create();
    auto opened = output->open({ 48000, 2, AudioSampleFormat::Float32 });
    if (!opened.isError())
        return "opened a card that does not exist\n";
    std::string faults;
    if (opened.error().code != AudioErrorOutputUnavailable)
        faults += "error " + std::to_string(opened.error().code) + ": " + opened.error().description() + "\n";
    auto reason = opened.error().userInfo["reason"].toString();
    if (reason.find("SkelliperNoSuchCard") == std::string::npos)
        faults += "the reason does not name the card: \"" + reason + "\"\n";
    if (output->isOpen())
        faults += "the output is open\n";
    return faults;
}

TEST(AlsaAudioOutput, AMissingCardIsUnavailableAndPrintsNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(report(openOnAMissingCard())), testing::ExitedWithCode(0), testing::IsEmpty());
}

TEST(AlsaAudioOutput, RefusesFormatsNoDeviceTakes)
{
    const AudioStreamFormat refused[] = {
        { 48000, 0, AudioSampleFormat::Float32 },
        { 48000, 9, AudioSampleFormat::Int16 },
        { 0, 2, AudioSampleFormat::Float32 },
        { 384001, 2, AudioSampleFormat::Int16 },
        { std::nan(""), 2, AudioSampleFormat::Float32 },
    };
    for (const auto& format : refused) {
        auto output = AlsaAudioOutput::create();
        auto opened = output->open(format);
        ASSERT_TRUE(opened.isError()) << format.channelCount << " channels at " << format.sampleRate;
        EXPECT_EQ(opened.error().code, AudioErrorInvalidFormat);
        EXPECT_FALSE(output->isOpen());
    }
}

}
