#pragma once
// CaptureAudioDataOutput: hands each buffer of the session's microphone to a
// delegate on the delegate's queue, in order and without dropping any; and
// recommends movie-writer audio settings (AAC at the microphone's rate and
// channel count, 64 kbit/s per channel).
//
// Threading: safe from any thread.

#include "platform/foundation/Value.h"
#include "platform/media/capture/CaptureAudioDataOutputSampleBufferDelegate.h"
#include "platform/media/capture/CaptureOutput.h"

#include <memory>
#include <string>

class CaptureAudioDataOutput final : public CaptureOutput {
public:
    static std::shared_ptr<CaptureAudioDataOutput> create();

    MediaType mediaType() const override { return MediaType::Audio; }

    void setSampleBufferDelegate(std::weak_ptr<CaptureAudioDataOutputSampleBufferDelegate> delegate,
        std::shared_ptr<DispatchQueue> queue);

    // Null until the output is connected to a microphone.
    Value recommendedAudioSettingsForAssetWriterWithOutputFileType(const std::string& fileType) const;

private:
    CaptureAudioDataOutput() = default;
    void deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection) override;

    DelegateSlot<CaptureAudioDataOutputSampleBufferDelegate> m_delegate;
};
