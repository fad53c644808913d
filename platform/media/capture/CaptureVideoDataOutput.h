#pragma once
// CaptureVideoDataOutput: hands each frame of the session's camera to a
// delegate on the delegate's queue.  With `alwaysDiscardsLateVideoFrames` (the
// default) a frame that arrives while the delegate is still busy with the
// previous one is dropped; without it frames queue up and all arrive.
//
// It also recommends movie-writer settings for the camera's active format:
// the codecs on offer (preferred first) and, per codec, the size, colour and
// average bit rate (bits per pixel × width × height × the format's highest
// frame rate; ProRes is not given a bit rate).
//
// Threading: safe from any thread.

#include "platform/foundation/Value.h"
#include "platform/media/capture/CaptureOutput.h"
#include "platform/media/capture/CaptureVideoDataOutputSampleBufferDelegate.h"

#include <memory>
#include <string>
#include <vector>

class CaptureDeviceFormat;

class CaptureVideoDataOutput final : public CaptureOutput {
public:
    static std::shared_ptr<CaptureVideoDataOutput> create();

    MediaType mediaType() const override { return MediaType::Video; }

    void setSampleBufferDelegate(std::weak_ptr<CaptureVideoDataOutputSampleBufferDelegate> delegate,
        std::shared_ptr<DispatchQueue> queue);
    bool alwaysDiscardsLateVideoFrames() const { return m_discardsLate.load(); }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { m_discardsLate = discards; }

    // Empty until the output is connected to a camera.
    std::vector<std::string> availableVideoCodecTypesForAssetWriterWithOutputFileType(const std::string& fileType) const;
    // Null when the codec is not on offer or there is no camera.
    Value recommendedVideoSettingsForVideoCodecType(const std::string& codec, const std::string& fileType) const;

    // The same, for a given format (a camera that is not connected yet).
    static std::vector<std::string> availableVideoCodecTypes(const CaptureDeviceFormat& format, const std::string& fileType);
    static Value recommendedVideoSettings(const CaptureDeviceFormat& format, CaptureColorSpace colorSpace,
        const std::string& codec, const std::string& fileType);

private:
    CaptureVideoDataOutput() = default;
    void deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection) override;

    DelegateSlot<CaptureVideoDataOutputSampleBufferDelegate> m_delegate;
    std::atomic<bool> m_discardsLate { true };
};
