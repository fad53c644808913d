/*
 * Checks a simulated microphone that delivers buffers in real time on the test environment's
 * clock. The tests cover its configuration checks, how it follows an audio session's input gain
 * and record permission, and a handler that stops its own microphone. Recorder gathers buffers
 * from whatever thread the microphone calls it on. It passes each buffer through a level meter
 * before storing it, so the tests can check counts, timestamps and average power once the clock
 * has moved.
 */
#include "platform/audio/AudioLevelMeter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

// Collects what a microphone delivers, from its queue.
struct Recorder {
    // Guards `buffers`, because the handler runs on the microphone's queue while the test thread
    // reads the count.
    std::mutex mutex;
    std::vector<std::shared_ptr<SampleBuffer>> buffers;
    AudioLevelMeter meter;

    Microphone::Handler handler()
    {
        // The lambda captures `this`, so the tests stop the microphone before the Recorder it
        // feeds goes out of scope.
        return [this](const std::shared_ptr<SampleBuffer>& buffer) {
            meter.process(*buffer);
            std::lock_guard lock(mutex);
            buffers.push_back(buffer);
        };
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
    // Reads the average power of channel 0. `at` throws if the meter has no levels yet.
    float average() { return meter.levels().at(0).averagePowerLevel; }
};

TEST(SimulatedMicrophone, DeliversContiguousBuffersInRealTimeOnTheClock)
{
    TestEnvironment environment;
    SimulatedMicrophone::Configuration configuration;
    configuration.sampleRate = 44100;
    configuration.channelCount = 2;
    // At 44100 Hz, 441 frames last 10 ms, so one simulated second yields 100 buffers.
    configuration.framesPerBuffer = 441; // 10 ms
    auto microphone = SimulatedMicrophone::create(configuration).releaseValue();
    EXPECT_EQ(microphone->format(), (AudioStreamFormat { 44100, 2, AudioSampleFormat::Float32 }));

    Recorder recorder;
    auto started = environment.clock().now();
    ASSERT_FALSE(microphone->start(recorder.handler()).isError());
    EXPECT_TRUE(microphone->isRunning());
    environment.advance(1.0);
    // Each buffer comes once its last frame has been heard: 100 in a second.
    EXPECT_EQ(recorder.count(), 100u);
    microphone->stop();
    EXPECT_FALSE(microphone->isRunning());
    // Advancing after stop proves that no buffer arrives once stop has returned.
    environment.advance(1.0);
    ASSERT_EQ(recorder.count(), 100u);

    // Buffer i must start at origin + 441·i/44100, so buffer 3 starts at origin + 0.03 s. Each
    // buffer begins where the previous one ended.
    auto origin = Time::withSeconds(Clock::toSeconds(started), 44100);
    for (size_t i = 0; i < recorder.buffers.size(); ++i) {
        auto& buffer = recorder.buffers[i];
        EXPECT_EQ(buffer->frameCount(), 441);
        EXPECT_EQ(buffer->presentationTime(), origin + Time(static_cast<std::int64_t>(441 * i), 44100)) << i;
    }

    // Started again, it goes on from the clock's present.
    ASSERT_FALSE(microphone->start(recorder.handler()).isError());
    // Another 0.1 s adds 10 buffers, for 110 in all. Buffer 100 starts two simulated seconds after
    // the first start, within rounding.
    environment.advance(0.1);
    microphone->stop();
    ASSERT_EQ(recorder.count(), 110u);
    EXPECT_NEAR(recorder.buffers[100]->presentationTime().seconds(), Clock::toSeconds(started) + 2.0, 1e-4);
}

TEST(SimulatedMicrophone, RejectsWhatItCannotMake)
{
    // Builds a default configuration with exactly one field changed.
    auto make = [](auto change) {
        SimulatedMicrophone::Configuration c;
        change(c);
        return SimulatedMicrophone::create(c);
    };
    using C = SimulatedMicrophone::Configuration;
    // Each entry spoils one field. The index streamed into the failure message shows which entry
    // was accepted.
    std::vector<std::function<void(C&)>> bad = {
        [](C& c) { c.sampleRate = 0; },
        [](C& c) { c.sampleRate = 44100.5; },
        [](C& c) { c.channelCount = 3; },
        [](C& c) { c.framesPerBuffer = 0; },
        [](C& c) { c.toneFrequency = 30000; },
        [](C& c) { c.toneLevel = 0; },
        [](C& c) { c.noiseLevel = NAN; },
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        auto microphone = make(bad[i]);
        ASSERT_TRUE(microphone.isError()) << i;
        EXPECT_EQ(microphone.error().code, AudioErrorInvalidFormat) << i;
    }
    // Minus infinity is accepted as a noise level even though NaN is not.
    EXPECT_FALSE(make([](C& c) { c.noiseLevel = -INFINITY; }).isError());
}

TEST(SimulatedMicrophone, FollowsTheSessionsGainAndPermission)
{
    TestEnvironment environment;
    auto backend = SimulatedAudioSessionBackend::create();
    auto session = AudioSession::create(backend);
    (void)session->setCategory(AudioSessionCategory::PlayAndRecord);
    auto microphone = SimulatedMicrophone::create({}, session).releaseValue();

    // Runs the microphone for 0.1 s with a fresh Recorder and returns the average level of channel
    // 0.
    auto levelAfter = [&] {
        Recorder recorder;
        EXPECT_FALSE(microphone->start(recorder.handler()).isError());
        environment.advance(0.1);
        microphone->stop();
        return recorder.average();
    };

    EXPECT_NEAR(levelAfter(), -20, 1);
    ASSERT_FALSE(session->setInputGain(1.0f).isError());
    // Gain 1.0 gives -14 and gain 0.25 gives -26. The 12 dB gap matches 20·log10(4), so level here
    // follows 20·log10(gain).
    EXPECT_NEAR(levelAfter(), -14, 1);
    ASSERT_FALSE(session->setInputGain(0.25f).isError());
    EXPECT_NEAR(levelAfter(), -26, 1);
    backend->setRecordPermission(AudioSessionRecordPermission::Denied);
    // With permission denied, the meter reports exactly its minimum level.
    EXPECT_EQ(levelAfter(), AudioLevelMeter::minimumLevel);
}

TEST(SimulatedMicrophone, AHandlerMayStopItsOwnMicrophone)
{
    TestEnvironment environment;
    auto microphone = SimulatedMicrophone::create({}).releaseValue();
    // Atomic, because the handler runs on the microphone's queue while the test reads `calls`.
    std::atomic<int> calls = 0;
    ASSERT_FALSE(microphone
                     ->start([&](const std::shared_ptr<SampleBuffer>&) {
                         ++calls;
                         // Calling stop from inside the handler must not deadlock the delivery
                         // queue.
                         microphone->stop();
                     })
                     .isError());
    environment.advance(0.5);
    // A single call over half a second shows that delivery ends as soon as the handler stops the
    // microphone.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(microphone->isRunning());
}

}
