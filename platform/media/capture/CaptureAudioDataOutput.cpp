/*
 * Audio capture output that passes each delivered buffer, together with its connection, to the
 * delegate and queue held in its delegate slot. It also derives AAC writer settings from the
 * format of the microphone on its audio connection. Until setSampleBufferDelegate is called,
 * delivery goes to whatever the slot holds by default.
 */
#include "platform/media/capture/CaptureAudioDataOutput.h"

#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureSettingsKeys.h"

std::shared_ptr<CaptureAudioDataOutput> CaptureAudioDataOutput::create()
{
    return std::shared_ptr<CaptureAudioDataOutput>(new CaptureAudioDataOutput());
}

void CaptureAudioDataOutput::setSampleBufferDelegate(std::weak_ptr<CaptureAudioDataOutputSampleBufferDelegate> delegate, std::shared_ptr<DispatchQueue> queue)
{
    // The delegate and its queue are replaced together, so a buffer is never paired with the old
    // delegate and the new queue.
    m_delegate.set(std::move(delegate), std::move(queue));
}

void CaptureAudioDataOutput::deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>& connection)
{
    deliverToDelegate(m_delegate, buffer, connection, false);
}

Value CaptureAudioDataOutput::recommendedAudioSettingsForAssetWriterWithOutputFileType(const std::string& fileType) const
{
    // Only QuickTime movie and MPEG-4 file types get settings; any other type returns an empty
    // Value.
    if (fileType != FileTypeQuickTimeMovie && fileType != FileTypeMPEG4)
        return {};
    auto connection = connectionWithMediaType(MediaType::Audio);
    auto device = connection ? connection->device() : nullptr;
    // The result is empty when there is no audio connection, its device is gone, or the device has
    // no microphone.
    if (!device || !device->microphone())
        return {};
    auto format = device->microphone()->format();
    // The bit rate scales with the channel count: mono gets 64000 and stereo 128000.
    return ValueDictionary {
        { AudioFormatIDKey, AudioFormatMPEG4AAC },
        { AudioSampleRateKey, format.sampleRate },
        { AudioNumberOfChannelsKey, format.channelCount },
        { AudioEncoderBitRateKey, 64000 * format.channelCount },
    };
}
