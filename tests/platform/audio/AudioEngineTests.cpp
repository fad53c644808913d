#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSessionTypes.h"
#include "platform/audio/SDLAudioOutput.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

class RecordingOutput final : public AudioOutput {
public:
    ErrorOr<void> open(const AudioStreamFormat& format) override
    {
        std::lock_guard lock(m_mutex);
        if (failure)
            return *failure;
        opened = format;
        m_open = true;
        return {};
    }
    void enqueue(const SampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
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

    output->failure.reset();
    EXPECT_FALSE(engine->start().isError());
}

// Whatever the machine has — a sound device or none — opening gives an
// answer, never a crash, and closing is always safe.
TEST(SDLAudioOutput, OpensOrReportsThatThereIsNoDevice)
{
    auto output = SDLAudioOutput::create();
    auto opened = output->open({ 48000, 2, AudioSampleFormat::Float32 });
    if (opened.isError()) {
        EXPECT_EQ(opened.error().code, AudioErrorOutputUnavailable);
        EXPECT_FALSE(output->isOpen());
    } else {
        EXPECT_TRUE(output->isOpen());
    }
    output->close();
    EXPECT_FALSE(output->isOpen());
    EXPECT_EQ(output->open({ 48000, 0, AudioSampleFormat::Float32 }).error().code, AudioErrorInvalidFormat);
}

// SDL's audio is started only where something could play: its device
// watcher starves on a busy machine and holds up whatever waits for it.
TEST(SDLAudioOutput, StartsSoundOnlyWhereSomethingCouldPlay)
{
    TemporaryDirectory folder;
    const auto root = folder.path();
    std::filesystem::create_directories(root / "run" / "pulse");
    std::ofstream(root / "none") << "--- no soundcards ---\n";
    std::ofstream(root / "one") << " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n";
    std::ofstream(root / "run" / "pulse" / "native");
    struct Case {
        const char* name;
        std::string cards;
        std::string runtime;
        bool server, driver, mayPlay;
    } cases[] = {
        { "nothing", (root / "none").string(), "", false, false, false },
        { "no card list", (root / "missing").string(), (root / "empty").string(), false, false, false },
        { "a card", (root / "one").string(), "", false, false, true },
        { "a server's socket", (root / "none").string(), (root / "run").string(), false, false, true },
        { "a server named", (root / "none").string(), "", true, false, true },
        { "a driver named", (root / "none").string(), "", false, true, true },
    };
    for (const auto& c : cases) {
        SDLAudioOutput::SoundPlaces places;
        places.cardList = c.cards;
        places.runtimeDirectory = c.runtime;
        places.serverNamed = c.server;
        places.driverNamed = c.driver;
        EXPECT_EQ(SDLAudioOutput::soundMayPlay(places), c.mayPlay) << c.name;
    }
    // Here, where nothing could play, the answer says so without asking SDL.
    if (!SDLAudioOutput::soundMayPlay(SDLAudioOutput::SoundPlaces::current())) {
        auto opened = SDLAudioOutput::create()->open({ 48000, 2, AudioSampleFormat::Float32 });
        ASSERT_TRUE(opened.isError());
        EXPECT_EQ(
            opened.error().userInfo["reason"].toString(), "no sound card, sound server or sound driver was found");
    }
}

TEST(SDLAudioOutput, PlaysThroughADevice)
{
    // SDL's silent driver stands in for a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto output = SDLAudioOutput::create();
    auto opened = output->open({ 44100, 1, AudioSampleFormat::Int16 });
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_FALSE(opened.isError()) << opened.error().description();
    auto buffer = SampleBuffer::createAudio(
        { 44100, 1, AudioSampleFormat::Int16 }, std::vector<std::uint8_t>(882), Time(0, 44100));
    output->enqueue(*buffer);
    output->close();
    EXPECT_FALSE(output->isOpen());
}

}
