#pragma once
// AlsaAudioOutput: plays audio on ALSA's default sound device, converted and
// resampled by ALSA to what the device takes.  Where there is no sound device
// (a server, a container), `open` fails with AudioErrorOutputUnavailable and
// ALSA's reason, and nothing is printed.  Monitoring wants little delay, so
// playing starts once about one period is queued, and when more than a quarter
// of a second is waiting to be played the backlog is dropped.  Nothing here
// starts a thread of its own: `enqueue` writes to the device without waiting,
// and an underrun or a suspended device is recovered at the next one.
//
// Threading: see AudioOutput; one mutex guards the device.

#include "platform/audio/AudioOutput.h"

#include <memory>
#include <mutex>

struct _snd_pcm;

class AlsaAudioOutput final : public AudioOutput {
public:
    static std::shared_ptr<AlsaAudioOutput> create();
    ~AlsaAudioOutput() override;

    ErrorOr<void> open(const AudioStreamFormat& format) override;
    void enqueue(const SampleBuffer& buffer) override;
    void close() override;
    bool isOpen() const override;

private:
    AlsaAudioOutput() = default;
    void closeLocked();
    bool readyLocked();

    mutable std::mutex m_mutex; // guards the device and its format
    _snd_pcm* m_pcm = nullptr; // null while closed
    AudioStreamFormat m_format;
};
