/*
 * Joins a device input, an output and a session through weak references, so the connection keeps
 * none of them alive, and it looks the device up again on each query. Video queries answer only
 * for Video connections and combine flags read from the output at construction with the camera's
 * current state. On audio connections, meter feeds each buffer to a shared AudioLevelMeter and
 * keeps one CaptureAudioChannel per channel reading from it by index; resetAudioChannels empties
 * the list and resets the meter.
 */
#include "platform/media/capture/CaptureConnection.h"

#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureOutput.h"
#include "platform/media/capture/CaptureSession.h"

std::shared_ptr<CaptureConnection> CaptureConnection::create(std::shared_ptr<CaptureDeviceInput> input,
    std::shared_ptr<CaptureOutput> output, std::weak_ptr<CaptureSession> session)
{
    // The media type comes from the input, so create needs a non-null input.
    auto type = input->mediaType();
    return std::shared_ptr<CaptureConnection>(new CaptureConnection(type, std::move(input), std::move(output), std::move(session)));
}

CaptureConnection::CaptureConnection(MediaType mediaType, std::shared_ptr<CaptureDeviceInput> input,
    std::shared_ptr<CaptureOutput> output, std::weak_ptr<CaptureSession> session)
    : m_mediaType(mediaType)
    , m_drawsPicture(output->drawsPicture())
    , m_orientationSupported(output->supportsVideoOrientation())
    , m_input(input)
    , m_output(output)
    , m_session(std::move(session))
{
}

std::shared_ptr<CaptureDevice> CaptureConnection::device() const
{
    auto input = m_input.lock();
    return input ? input->device() : nullptr;
}

bool CaptureConnection::isActive() const
{
    auto camera = device();
    if (!camera || !camera->isConnected())
        return false;
    // Video is active when the connected camera has an active format that the output accepts; an
    // output that no longer exists does not block it.
    if (m_mediaType == MediaType::Video) {
        auto format = camera->activeFormat();
        auto output = m_output.lock();
        return format && (!output || output->supportsFormat(*format));
    }
    // Sound goes with the camera's format: some formats record none.
    auto session = m_session.lock();
    auto video = session ? session->videoDevice() : nullptr;
    // Audio is inactive only when the session's video device has an active format without sound;
    // with no session, no video device or no format, it counts as active.
    return !video || !video->activeFormat() || video->activeFormat()->supportsAudio();
}

bool CaptureConnection::isVideoOrientationSupported() const { return m_mediaType == MediaType::Video && m_orientationSupported; }

void CaptureConnection::setVideoOrientation(CaptureVideoOrientation orientation)
{
    int value = static_cast<int>(orientation);
    // Only raw values 1 through 4 are accepted; anything else is dropped without an error.
    if (isVideoOrientationSupported() && value >= 1 && value <= 4)
        m_orientation = orientation;
}

bool CaptureConnection::isVideoMirroringSupported() const { return m_mediaType == MediaType::Video && m_drawsPicture; }

bool CaptureConnection::isVideoMirrored() const
{
    if (!isVideoMirroringSupported())
        return false;
    // While automatic, the stored flag is ignored: a front camera reads as mirrored, and a missing
    // camera or any other position does not.
    if (m_automaticMirroring) {
        auto camera = device();
        return camera && camera->position() == CaptureDevicePosition::Front;
    }
    return m_mirrored.load();
}

void CaptureConnection::setVideoMirrored(bool mirrored)
{
    // The manual value is kept while automatic is off; switching automatic off later exposes
    // whatever m_mirrored last held.
    if (isVideoMirroringSupported() && !m_automaticMirroring)
        m_mirrored = mirrored;
}

bool CaptureConnection::isVideoStabilizationSupported() const
{
    auto camera = device();
    return m_mediaType == MediaType::Video && camera && camera->activeFormat()
        && camera->activeFormat()->isVideoStabilizationModeSupported(CaptureVideoStabilizationMode::Standard);
}

CaptureVideoStabilizationMode CaptureConnection::activeVideoStabilizationMode() const
{
    auto camera = device();
    auto mode = m_preferredStabilization.load();
    // Off is returned when the connection is not video, the camera or its format is missing, the
    // connection is inactive, or the format lacks the preferred mode.
    if (m_mediaType != MediaType::Video || !camera || !camera->activeFormat() || !isActive()
        || !camera->activeFormat()->isVideoStabilizationModeSupported(mode))
        return CaptureVideoStabilizationMode::Off;
    return mode;
}

std::vector<std::shared_ptr<CaptureAudioChannel>> CaptureConnection::audioChannels() const
{
    std::lock_guard lock(m_channelsMutex);
    // Returns a copy, so the caller iterates without holding the mutex while meter may rebuild the
    // list.
    return m_channels;
}

void CaptureConnection::meter(const SampleBuffer& buffer)
{
    if (m_mediaType != MediaType::Audio || !buffer.isAudio())
        return;
    // The meter is updated before the list is checked, so channel objects created below read
    // levels that already include this buffer.
    m_meter->process(buffer);
    size_t count = size_t(std::max(0, buffer.audioFormat().channelCount));
    std::lock_guard lock(m_channelsMutex);
    // The list is rebuilt only when the channel count changes: going from mono to stereo replaces
    // one object with two new ones, while an unchanged count keeps the same objects. A negative
    // count is clamped to zero and empties the list.
    if (m_channels.size() != count) {
        m_channels.clear();
        for (size_t i = 0; i < count; ++i)
            m_channels.push_back(CaptureAudioChannel::create(m_meter, i));
    }
}

void CaptureConnection::resetAudioChannels()
{
    std::lock_guard lock(m_channelsMutex);
    m_channels.clear();
    // After a reset, the next metered buffer fills the list again.
    m_meter->reset();
}
