/*
 * Checks AudioLevelMeter, which turns audio buffers into a per-channel average power and held peak
 * in dBFS. Simulated microphones at known tone levels, in both sample formats and both layouts,
 * must read at those levels. Hand-made constant buffers pin down four more behaviours: the floor
 * for silence and NaN, how long the peak holds, how fast it then decays, and the restart when the
 * channel count changes.
 */
#include "platform/audio/AudioLevelMeter.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Every sample of every channel is `value` in Float32, so average and peak both equal
// 20·log10(value); for example 0.5 gives -6.02 dBFS and 0.01 gives -40. The timestamp's scale is
// 48000 whatever `rate` is.
std::shared_ptr<SampleBuffer> constantBuffer(float value, int frames, int channels = 1, double rate = 48000)
{
    std::vector<std::uint8_t> data(static_cast<size_t>(frames) * channels * sizeof(float));
    for (size_t i = 0; i < data.size() / sizeof(float); ++i)
        std::memcpy(data.data() + i * sizeof(float), &value, sizeof value);
    return SampleBuffer::createAudio({ rate, channels, AudioSampleFormat::Float32 }, std::move(data), Time(0, 48000));
}

struct ToneCase {
    double sampleRate;
    int channels;
    AudioSampleFormat sampleFormat;
    double toneLevel;
    double noiseLevel;
};

void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.channels << " ch, " << c.toneLevel << " dBFS";
}

// Yields names such as 48000MonoFloat32At20dBDown; the negative tone level is negated so that no
// minus sign reaches the test name.
std::string toneCaseName(const ::testing::TestParamInfo<ToneCase>& info)
{
    auto& c = info.param;
    return std::to_string(static_cast<int>(c.sampleRate)) + (c.channels == 1 ? "Mono" : "Stereo")
        + (c.sampleFormat == AudioSampleFormat::Int16 ? "Int16" : "Float32") + "At"
        + std::to_string(static_cast<int>(-c.toneLevel)) + "dBDown";
}

class SimulatedToneLevels : public ::testing::TestWithParam<ToneCase> { };

TEST_P(SimulatedToneLevels, ReadAsTheirKnownLevel)
{
    TestEnvironment environment;
    auto c = GetParam();
    SimulatedMicrophone::Configuration configuration;
    configuration.sampleRate = c.sampleRate;
    configuration.channelCount = c.channels;
    configuration.sampleFormat = c.sampleFormat;
    configuration.toneLevel = c.toneLevel;
    configuration.noiseLevel = c.noiseLevel;
    auto microphone = SimulatedMicrophone::create(configuration).releaseValue();

    AudioLevelMeter meter;
    // Atomic because the microphone's callback and the polling in runUntil need not run on the
    // same thread.
    std::atomic<int> buffers = 0;
    ASSERT_FALSE(microphone
                     ->start([&](const std::shared_ptr<SampleBuffer>& buffer) {
                         meter.process(*buffer);
                         ++buffers;
                     })
                     .isError());
    // In every case the noise sits at least 38 dB below the tone, so it moves the average by far
    // less than the 1 dB allowed.
    ASSERT_TRUE(environment.runUntil([&] { return buffers >= 10; }));
    microphone->stop();

    auto levels = meter.levels();
    ASSERT_EQ(levels.size(), static_cast<size_t>(c.channels));
    for (auto& level : levels) {
        EXPECT_NEAR(level.averagePowerLevel, c.toneLevel, 1.0);
        // A sine peaks 3 dB above its RMS.
        EXPECT_NEAR(level.peakHoldLevel, c.toneLevel + 3.01, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SimulatedToneLevels,
    ::testing::Values(ToneCase { 48000, 1, AudioSampleFormat::Float32, -20, -60 },
        ToneCase { 44100, 2, AudioSampleFormat::Float32, -12, -50 },
        ToneCase { 48000, 2, AudioSampleFormat::Int16, -40, -80 },
        ToneCase { 44100, 1, AudioSampleFormat::Int16, -6, -60 }),
    toneCaseName);

// Silence would give the log of zero and a NaN buffer a NaN; both must floor at minimumLevel.
// 1e-12 would be -240 dB, which is also floored.
TEST(AudioLevelMeter, SilenceAndNonsenseFloorAtMinimum)
{
    AudioLevelMeter meter;
    EXPECT_TRUE(meter.levels().empty());
    meter.process(*constantBuffer(0.0f, 480));
    ASSERT_EQ(meter.levels().size(), 1u);
    EXPECT_EQ(meter.levels()[0].averagePowerLevel, AudioLevelMeter::minimumLevel);
    EXPECT_EQ(meter.levels()[0].peakHoldLevel, AudioLevelMeter::minimumLevel);
    meter.process(*constantBuffer(NAN, 480));
    EXPECT_EQ(meter.levels()[0].averagePowerLevel, AudioLevelMeter::minimumLevel);
    EXPECT_EQ(AudioLevelMeter::decibels(1e-12), AudioLevelMeter::minimumLevel);
    EXPECT_NEAR(AudioLevelMeter::decibels(0.5), -6.02, 0.01);
}

TEST(AudioLevelMeter, PeakHoldsThenDecays)
{
    AudioLevelMeter meter;
    meter.process(*constantBuffer(0.5f, 480)); // -6 dBFS for 10 ms
    auto quiet = constantBuffer(0.01f, 4800); // -40 dBFS, 100 ms each
    for (int i = 0; i < 4; ++i)
        meter.process(*quiet);
    // 0.4 s later: still within the hold.
    EXPECT_NEAR(meter.levels()[0].peakHoldLevel, -6.02, 0.01);
    // The average keeps nothing of the loud burst: averaged over the whole 0.41 s, the power would
    // read near -22 dBFS, not -40.
    EXPECT_NEAR(meter.levels()[0].averagePowerLevel, -40, 0.01);
    for (int i = 0; i < 6; ++i)
        meter.process(*quiet);
    // 1.0 s later: 0.5 s of decay at 20 dB/s.
    EXPECT_NEAR(meter.levels()[0].peakHoldLevel, -16.02, 0.1);
    // Twenty more tenths at 20 dB/s would take the hold from -16 down to about -56, but it settles
    // at -40.
    for (int i = 0; i < 20; ++i)
        meter.process(*quiet);
    // The decay stops at the signal's own peak.
    EXPECT_NEAR(meter.levels()[0].peakHoldLevel, -40, 0.01);
    // A louder peak takes over at once.
    meter.process(*constantBuffer(0.9f, 480));
    // 20·log10(0.9) is -0.92, which replaces the held -40 in a single buffer.
    EXPECT_NEAR(meter.levels()[0].peakHoldLevel, -0.92, 0.01);
}

TEST(AudioLevelMeter, ChannelsAreMeteredSeparatelyAndRestartOnNewLayout)
{
    AudioLevelMeter meter;
    std::vector<std::uint8_t> data(2 * 100 * sizeof(float));
    for (int frame = 0; frame < 100; ++frame) {
        float left = 0.5f, right = 0.05f;
        std::memcpy(data.data() + (frame * 2) * sizeof(float), &left, sizeof(float));
        std::memcpy(data.data() + (frame * 2 + 1) * sizeof(float), &right, sizeof(float));
    }
    meter.process(*SampleBuffer::createAudio({ 48000, 2, AudioSampleFormat::Float32 }, data, Time(0, 48000)));
    auto levels = meter.levels();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0].averagePowerLevel, -6.02, 0.01);
    EXPECT_NEAR(levels[1].averagePowerLevel, -26.02, 0.01);

    // A mono buffer after a stereo one starts the meter over with a single level, whose peak is
    // this buffer's -26.02 rather than the left channel's held -6.02.
    meter.process(*constantBuffer(0.05f, 100));
    levels = meter.levels();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0].peakHoldLevel, -26.02, 0.01);
}

}
