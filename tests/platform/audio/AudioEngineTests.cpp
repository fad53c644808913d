/*
 * Checks that an AudioEngine opens its output in the microphone's own format and feeds it the
 * microphone's buffers while running. On stop it must close the output and stop the microphone,
 * and an output that fails to open must leave nothing running. RecordingOutput plays into nothing
 * and only counts frames, behind a mutex because enqueue and the test's reads may come from
 * different threads.
 */
#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSessionTypes.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

class RecordingOutput final : public AudioOutput {
public:
    ErrorOr<void> open(const AudioStreamFormat& format) override
    {
        std::lock_guard lock(m_mutex);
        // A set failure returns before any state changes, so the output stays closed and `opened`
        // keeps its last value.
        if (failure)
            return *failure;
        opened = format;
        m_open = true;
        return {};
    }
    void enqueue(const SampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
        // Frames sent before open, after close, or in any format other than the opened one are not
        // counted.
        if (m_open && buffer.audioFormat() == opened)
            frames += buffer.frameCount();
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool isOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    int playedFrames()
    {
        std::lock_guard lock(m_mutex);
        return frames;
    }

    std::optional<Error> failure;
    AudioStreamFormat opened {};

private:
    mutable std::mutex m_mutex;
    bool m_open = false;
    int frames = 0;
};

TEST(AudioEngine, MonitorsInTheInputsOwnFormat)
{
    TestEnvironment environment;
    SimulatedMicrophone::Configuration configuration;
    configuration.sampleRate = 44100;
    configuration.channelCount = 2;
    configuration.framesPerBuffer = 441;
    auto microphone = SimulatedMicrophone::create(configuration).releaseValue();
    auto output = std::make_shared<RecordingOutput>();
    auto engine = AudioEngine::create(microphone, output);

    ASSERT_FALSE(engine->start().isError());
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(output->opened, (AudioStreamFormat { 44100, 2, AudioSampleFormat::Float32 }));
    EXPECT_EQ(engine->inputFormat(), output->opened);
    environment.advance(0.5);
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(output->isOpen());
    EXPECT_FALSE(microphone->isRunning());
    // Half a second at 44100 Hz is 22050 frames, which is fifty buffers of 441, and every one is
    // counted because each matches the opened format.
    EXPECT_EQ(output->playedFrames(), 22050);
}

TEST(AudioEngine, AnOutputThatCannotOpenLeavesEverythingStopped)
{
    TestEnvironment environment;
    auto microphone = SimulatedMicrophone::create({}).releaseValue();
    auto output = std::make_shared<RecordingOutput>();
    output->failure = Error(AudioErrorDomain, AudioErrorOutputUnavailable, "No sound device is available.");
    auto engine = AudioEngine::create(microphone, output);

    auto started = engine->start();
    ASSERT_TRUE(started.isError());
    EXPECT_EQ(started.error().code, AudioErrorOutputUnavailable);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(microphone->isRunning());

    // Once the failure is cleared, the same engine starts, so a failed start leaves nothing behind
    // that blocks a retry.
    output->failure.reset();
    EXPECT_FALSE(engine->start().isError());
}

}
