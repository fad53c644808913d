#pragma once
// SDLAudioOutput: plays audio on the default sound device through SDL2's
// audio queue.  Where there is no sound device (a server, a container), `open`
// fails with AudioErrorOutputUnavailable and nothing else is affected.
// Monitoring wants little delay, so when more than a quarter of a second is
// waiting to be played the backlog is dropped.
//
// SDL's sound drivers start a device-watching thread at the lowest priority.
// On a busy machine it starves, and quitting SDL's audio (which joins it) or
// the process's end (whose memory the last thread to exit frees) waits for
// it, so where nothing could play — no sound card, no sound server, no driver
// named in SDL_AUDIODRIVER — SDL's audio is never started.
//
// Threading: see AudioOutput; one mutex guards the device.

#include "platform/audio/AudioOutput.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class SDLAudioOutput final : public AudioOutput {
public:
    static std::shared_ptr<SDLAudioOutput> create();
    ~SDLAudioOutput() override;

    ErrorOr<void> open(const AudioStreamFormat& format) override;
    void enqueue(const SampleBuffer& buffer) override;
    void close() override;
    bool isOpen() const override;

    // Where a sound device may be found: ALSA's card list, the user's
    // runtime folder (a sound server's socket) and the environment.
    struct SoundPlaces {
        std::string cardList = "/proc/asound/cards";
        std::string runtimeDirectory; // $XDG_RUNTIME_DIR
        bool serverNamed = false; // $PULSE_SERVER
        bool driverNamed = false; // $SDL_AUDIODRIVER
        static SoundPlaces current();
    };
    // Whether any device could play: a card listed, a server's socket, or a
    // server or driver named.
    static bool soundMayPlay(const SoundPlaces& places);

private:
    SDLAudioOutput() = default;
    void closeLocked();

    mutable std::mutex m_mutex; // guards the device and its format
    std::uint32_t m_device = 0; // an SDL_AudioDeviceID; 0 while closed
    AudioStreamFormat m_format;
};
