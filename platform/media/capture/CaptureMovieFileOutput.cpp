/*
 * Records the session's camera and sound into a movie file on the output's serial queue, which
 * alone touches m_current. A start request is queued to start, which either builds a Recording
 * through makeRecording or reports the error as a finish. Buffers travel from deliver to append on
 * that same queue. stopRecording queues finish, which closes the writer and reports back on the
 * queue. The atomic m_recording lets deliver skip buffers cheaply on the device threads.
 */
#include "platform/media/capture/CaptureMovieFileOutput.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureError.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/movie/AssetWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// H.264 level 5.1: what one real-time encoder is expected to keep up with.
constexpr double MaximumMacroblocksPerSecond = 983'040;

double angleOfOrientation(CaptureVideoOrientation orientation)
{
    switch (orientation) {
    case CaptureVideoOrientation::Portrait:
        return 0;
    case CaptureVideoOrientation::PortraitUpsideDown:
        return std::numbers::pi;
    case CaptureVideoOrientation::LandscapeRight:
        return -std::numbers::pi / 2;
    case CaptureVideoOrientation::LandscapeLeft:
        return std::numbers::pi / 2;
    }
    return 0;
}

// Empty when the camera has no active format or no codec can write it into a QuickTime file.
// Otherwise it uses H.264 when offered, else the first offered codec, with its recommended average
// bit rate.
std::optional<VideoOutputSettings> videoSettingsFor(const CaptureDevice& camera)
{
    auto format = camera.activeFormat();
    if (!format)
        return std::nullopt;
    auto codecs = CaptureVideoDataOutput::availableVideoCodecTypes(*format, FileTypeQuickTimeMovie);
    if (codecs.empty())
        return std::nullopt;
    const bool h264 = std::find(codecs.begin(), codecs.end(), VideoCodecTypeH264) != codecs.end();
    const std::string codec = h264 ? std::string(VideoCodecTypeH264) : codecs.front();
    Value recommended = CaptureVideoDataOutput::recommendedVideoSettings(
        *format, camera.activeColorSpace(), codec, FileTypeQuickTimeMovie);
    VideoOutputSettings settings;
    // Any codec other than H.264 or HEVC is written as ProRes 422.
    settings.codec = codec == VideoCodecTypeH264 ? VideoCodec::H264
        : codec == VideoCodecTypeHEVC            ? VideoCodec::HEVC
                                                 : VideoCodec::AppleProRes422;
    settings.width = format->width();
    settings.height = format->height();
    settings.averageBitRate = recommended[VideoCompressionPropertiesKey][VideoAverageBitRateKey].toDouble();
    // The camera's own frame: what the file has to keep up with.
    settings.expectedFrameDuration = camera.activeVideoMinFrameDuration();
    return settings;
}

}

struct CaptureMovieFileOutput::Recording {
    std::string path;
    std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate;
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> videoInput;
    std::shared_ptr<AssetWriterInput> audioInput; // none when the format records no sound
    bool began = false; // the first picture is in
};

std::shared_ptr<CaptureMovieFileOutput> CaptureMovieFileOutput::create()
{
    return std::shared_ptr<CaptureMovieFileOutput>(new CaptureMovieFileOutput());
}

CaptureMovieFileOutput::CaptureMovieFileOutput()
    : m_queue(DispatchQueue::createSerial("movie file output queue"))
{
}

CaptureMovieFileOutput::~CaptureMovieFileOutput() = default;

bool CaptureMovieFileOutput::supportsFormat(const CaptureDeviceFormat& format) const
{
    // Counts 16x16 blocks, rounding partial ones up. For 3840x2160: 240 x 135 = 32,400 blocks,
    // times 30 fps = 972,000, which is under 983,040. The same size at 60 fps gives 1,944,000 and
    // is refused.
    const double macroblocks = std::ceil(format.width() / 16.0) * std::ceil(format.height() / 16.0);
    return macroblocks * format.maxFrameRate() <= MaximumMacroblocksPerSecond;
}

void CaptureMovieFileOutput::startRecordingToOutputFileURL(
    const std::string& path, std::weak_ptr<CaptureFileOutputRecordingDelegate> delegate)
{
    // Set at once, before the queued start runs, so buffers arriving in between are forwarded to
    // the queue and isRecording reads true straight away.
    m_recording = true;
    m_queue->async([weak = weak_from_this(), path, delegate = std::move(delegate)] {
        if (auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock()))
            self->start(path, delegate);
    });
}

void CaptureMovieFileOutput::stopRecording()
{
    m_queue->async([weak = weak_from_this()] {
        if (auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock()))
            self->finish();
    });
}

void CaptureMovieFileOutput::start(
    const std::string& path, const std::weak_ptr<CaptureFileOutputRecordingDelegate>& delegate)
{
    // A second start while a recording is open is answered as a finish with AlreadyRecording. The
    // open recording, its file and m_recording are left as they are.
    if (m_current) {
        reportFinish(delegate, path, makeCaptureError(CaptureErrorCode::AlreadyRecording, "A movie is being recorded already."));
        return;
    }
    auto made = makeRecording(path);
    if (made.isError()) {
        // The flag raised by the request is lowered again, since no recording exists.
        m_recording = false;
        reportFinish(delegate, path, made.error());
        return;
    }
    m_current = made.releaseValue();
    m_current->delegate = delegate;
    m_recording = true;
}

ErrorOr<std::shared_ptr<CaptureMovieFileOutput::Recording>> CaptureMovieFileOutput::makeRecording(const std::string& path)
{
    auto video = connectionWithMediaType(MediaType::Video);
    auto camera = video ? video->device() : nullptr;
    // Needs an active video connection with a camera. An output whose connection is inactive, for
    // example because supportsFormat refused the active format, cannot start.
    if (!video || !camera || !video->isActive())
        return makeCaptureError(CaptureErrorCode::NoActiveConnection, "No camera picture can be recorded with the active format.");
    auto settings = videoSettingsFor(*camera);
    if (!settings)
        return makeCaptureError(CaptureErrorCode::UnsupportedValue, "The active format cannot be encoded.");

    auto writer = AssetWriter::create(path);
    if (writer.isError())
        return writer.error();
    auto recording = std::make_shared<Recording>();
    recording->path = path;
    recording->writer = writer.releaseValue();
    // A file that cannot go on (a full disk) ends the recording at once and
    // keeps what was written.
    recording->writer->setFailureHandler([weak = weak_from_this(), weakRecording = std::weak_ptr(recording)](const Error& error) {
        // The end is pushed onto the output queue and happens only if this recording is still
        // current, so a failure arriving after a stop or during a later recording does nothing.
        BREADCRUMB("movie file recording stopped by the movie writer: %@", error);
        auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock());
        if (!self)
            return;
        self->m_queue->async([weak, weakRecording] {
            auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock());
            auto failed = weakRecording.lock();
            if (self && failed && self->m_current == failed)
                self->finish();
        });
    });
    // The track's rotation is the connection's angle minus that of landscape right. Landscape
    // right gives 0; portrait gives 0 − (−π/2) = π/2.
    recording->videoInput = AssetWriterInput::createVideo(*settings);
    recording->videoInput->setExpectsMediaDataInRealTime(true);
    // Frames arrive as the sensor sees them (landscape right); the track
    // carries the turn to the connection's orientation.
    recording->videoInput->setTransform(AffineTransform::rotation(
        angleOfOrientation(video->videoOrientation()) - angleOfOrientation(CaptureVideoOrientation::LandscapeRight)));
    if (!recording->writer->canAddInput(recording->videoInput))
        return makeCaptureError(CaptureErrorCode::UnsupportedValue, "The active format cannot be encoded.");
    recording->writer->addInput(recording->videoInput);

    auto sound = connectionWithMediaType(MediaType::Audio);
    // Sound is written only when an audio connection is active and enabled. Otherwise the file has
    // a single video track and append ignores audio buffers.
    if (sound && sound->isActive() && sound->isEnabled()) {
        recording->audioInput = AssetWriterInput::createAudio(AudioOutputSettings {});
        if (!recording->writer->canAddInput(recording->audioInput))
            return makeCaptureError(CaptureErrorCode::UnsupportedValue, "The sound cannot be encoded.");
        recording->writer->addInput(recording->audioInput);
    }
    // The writer's own error is preferred; MediaServicesFailed covers a refusal that left none.
    if (!recording->writer->startWriting())
        return recording->writer->error().value_or(
            makeCaptureError(CaptureErrorCode::MediaServicesFailed, "The movie writer did not start."));
    return recording;
}

void CaptureMovieFileOutput::deliver(const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>&)
{
    // Checked on the device thread so nothing is queued between recordings. The queued block holds
    // the buffer until append runs.
    if (!buffer || !m_recording.load())
        return;
    m_queue->async([weak = weak_from_this(), buffer] {
        if (auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock()))
            self->append(buffer);
    });
}

void CaptureMovieFileOutput::append(const std::shared_ptr<SampleBuffer>& buffer)
{
    auto recording = m_current;
    // Buffers queued after a stop, or before the start has run, find no recording and are dropped.
    if (!recording)
        return;
    // Sound before the first picture is dropped, so the file starts on a picture. A busy audio
    // input simply loses the block.
    if (buffer->isAudio()) {
        // Sound waits for the first picture; a refused block is a gap, not a failure.
        if (recording->began && recording->audioInput && recording->audioInput->isReadyForMoreMediaData())
            recording->audioInput->appendSampleBuffer(buffer);
        return;
    }
    if (!buffer->isVideo())
        return;
    if (!recording->began) {
        // The file's timeline begins at this picture's time. The delegate hears of the start even
        // when this first append is refused.
        recording->writer->startSessionAtSourceTime(buffer->presentationTime());
        recording->began = true;
        if (!recording->videoInput->appendSampleBuffer(buffer))
            BREADCRUMB("movie file output: the first picture of %@ was dropped", recording->path);
        if (auto delegate = recording->delegate.lock())
            delegate->fileOutputDidStartRecording(std::static_pointer_cast<CaptureMovieFileOutput>(shared_from_this()), recording->path);
        return;
    }
    // A real-time input refuses a frame while the encoder is behind; the
    // writer counts it as dropped.
    recording->videoInput->appendSampleBuffer(buffer);
}

void CaptureMovieFileOutput::finish()
{
    // Takes the recording off the queue at once, so new buffers stop being appended and a new
    // start may begin before the writer has closed this file.
    auto recording = std::move(m_current);
    m_current = nullptr;
    if (!recording)
        return;
    auto weak = weak_from_this();
    recording->writer->finishWriting([weak, recording] {
        auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock());
        // Runs once the writer has closed the file. Its error, if any, is what the delegate
        // receives, unless no picture ever arrived; then the file is removed and NoDataCaptured
        // replaces the error.
        std::optional<Error> error = recording->writer->error();
        // Nothing was recorded: the empty file goes and the recording never happened.
        if (!recording->began) {
            if (auto removed = FileManager::removeItem(recording->path); removed.isError())
                BREADCRUMB("movie file output: the empty file stays: %@", removed.error());
            error = makeCaptureError(CaptureErrorCode::NoDataCaptured, "The recording stopped before its first picture.");
        }
        // The empty file is removed even when the output is gone, but then no delegate is told.
        if (!self)
            return;
        self->m_queue->async([weak, recording, error] {
            if (auto self = std::static_pointer_cast<CaptureMovieFileOutput>(weak.lock())) {
                // m_recording is lowered only if no newer recording started meanwhile, so a stop
                // followed at once by a start leaves it true.
                if (!self->m_current)
                    self->m_recording = false;
                self->reportFinish(recording->delegate, recording->path, error);
            }
        });
    });
}

void CaptureMovieFileOutput::reportFinish(const std::weak_ptr<CaptureFileOutputRecordingDelegate>& delegate,
    const std::string& path, const std::optional<Error>& error)
{
    // Nothing is reported once the delegate is gone; the output only holds it weakly.
    if (auto receiver = delegate.lock())
        receiver->fileOutputDidFinishRecording(std::static_pointer_cast<CaptureMovieFileOutput>(shared_from_this()), path, error);
}
