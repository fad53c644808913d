#pragma once
// MicrophoneCaptureSource: lets a capture session record from one of the
// audio layer's microphones, and puts the default (simulated) microphone
// into the capture device registry so that device discovery finds it.
//
// Threading: as Microphone; `registerDefaultMicrophone` from any thread.

#include "platform/audio/Microphone.h"
#include "platform/media/capture/AudioCaptureSource.h"

#include <memory>

class MicrophoneCaptureSource final : public AudioCaptureSource {
public:
    static std::shared_ptr<MicrophoneCaptureSource> create(std::shared_ptr<Microphone> microphone);

    AudioStreamFormat format() const override { return m_microphone->format(); }
    ErrorOr<void> start(SampleHandler handler) override { return m_microphone->start(std::move(handler)); }
    void stop() override { m_microphone->stop(); }

    // Adds the simulated built-in microphone, over the shared audio session,
    // unless the registry has a microphone already.
    static ErrorOr<void> registerDefaultMicrophone();

private:
    explicit MicrophoneCaptureSource(std::shared_ptr<Microphone> microphone)
        : m_microphone(std::move(microphone))
    {
    }
    const std::shared_ptr<Microphone> m_microphone;
};
