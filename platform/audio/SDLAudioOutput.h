#pragma once
// SDLAudioOutput: plays audio on the default sound device through SDL2's
// audio queue.  Where there is no sound device (a server, a container), `open`
// fails with AudioErrorOutputUnavailable and nothing else is affected.
// Monitoring wants little delay, so when more than a quarter of a second is
// waiting to be played the backlog is dropped.
//
// Threading: see AudioOutput; one mutex guards the device.

#include "platform/audio/AudioOutput.h"

#include <cstdint>
#include <memory>
#include <mutex>

class SDLAudioOutput final : public AudioOutput {
public:
    static std::shared_ptr<SDLAudioOutput> create();
    ~SDLAudioOutput() override;

    ErrorOr<void> open(const AudioStreamFormat& format) override;
    void enqueue(const SampleBuffer& buffer) override;
    void close() override;
    bool isOpen() const override;

private:
    SDLAudioOutput() = default;
    void closeLocked();

    mutable std::mutex m_mutex; // guards the device and its format
    std::uint32_t m_device = 0; // an SDL_AudioDeviceID; 0 while closed
    AudioStreamFormat m_format;
};
