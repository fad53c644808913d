#include "app/core/capture/MovieAssetWriter.h"

#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/CaptureFormatCatalogue.h"
#include "app/core/capture/ClipFiles.h"
#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/capture/MovieOutputSettings.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/movie/AssetWriter.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/media/movie/MovieError.h"

#include <cmath>
#include <numbers>

namespace {

// Timelapse frames are timed in these ticks per second.
constexpr std::int32_t TimelapseTimescale = 60'000'000;
// One frame of a timelapse file when the plan gives none.
constexpr Time DefaultTimelapseFrameDuration = Time(1, 24);
// The encoder is measured once the camera's pictures have flowed this long
// with no take (the preview has settled), and tried again this much later
// when the machine was busy or the pictures had stopped.
constexpr Clock::Duration MeasurementSettle = std::chrono::seconds(3);
constexpr Clock::Duration MeasurementRetry = std::chrono::seconds(10);
constexpr int MeasurementAttempts = 6;
// How often the screens' Auto codec is checked against the load while frames flow.
constexpr Clock::Duration AutoCodecCheckInterval = std::chrono::seconds(1);

double angleOfOrientation(long orientation)
{
    switch (orientation) {
    case 1:
        return 0;
    case 2:
        return std::numbers::pi;
    case 3:
        return -std::numbers::pi / 2;
    case 4:
        return std::numbers::pi / 2;
    default:
        return 0;
    }
}

// A frame size asked for: a whole even number of pixels, at least 2 and no
// more than the recommended size, or nothing.
std::optional<double> evenDimension(double asked, double recommended)
{
    if (!std::isfinite(asked))
        return std::nullopt;
    double dimension = std::floor(std::min(asked, recommended) / 2) * 2;
    if (dimension < 2)
        return std::nullopt;
    return dimension;
}

}

struct MovieAssetWriter::File {
    std::shared_ptr<AssetWriter> assetWriter;
    std::shared_ptr<AssetWriterInput> assetWriterVideoInput;
    std::shared_ptr<AssetWriterInput> assetWriterAudioInput; // none in a timelapse
    std::string path;
    bool timelapse = false;
    float timelapseTimeRate = 0; // seconds between kept frames
    Time timelapseFrameDuration = DefaultTimelapseFrameDuration; // one frame as the file plays it

    // Guarded by the writer's mutex.
    bool sessionStarted = false;

    // The writing queue's own.
    bool finishing = false;
    // Buffers an input said it was ready for and then refused; told once,
    // when the file is finished.
    long refusedAppends = 0;
    Time timelapseFrameAppendedTime = Time::zero();
    long timelapseFramesWritten = 0;
};

std::shared_ptr<MovieAssetWriter> MovieAssetWriter::create(
    std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host)
{
    auto writer = std::shared_ptr<MovieAssetWriter>(new MovieAssetWriter(std::move(delegate), std::move(host)));
    writer->configure();
    return writer;
}

MovieAssetWriter::MovieAssetWriter(std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host)
    : m_delegate(std::move(delegate))
    , m_host(std::move(host))
    , m_writingQueue(DispatchQueue::createSerial("asset writing queue"))
    , m_sampleBufferQueue(DispatchQueue::createSerial("sample buffer queue"))
    , m_setupQueue(DispatchQueue::createSerial("set up queue"))
    , m_measurementQueue(DispatchQueue::createSerial("encoding speed queue"))
    , m_videoDataOutput(CaptureVideoDataOutput::create())
    , m_audioDataOutput(CaptureAudioDataOutput::create())
{
}

MovieAssetWriter::~MovieAssetWriter() = default;

void MovieAssetWriter::configure()
{
    // Every frame of a clip counts: late frames queue up instead of being dropped.
    m_videoDataOutput->setAlwaysDiscardsLateVideoFrames(false);
    std::shared_ptr<CaptureVideoDataOutputSampleBufferDelegate> videoReceiver = shared_from_this();
    std::shared_ptr<CaptureAudioDataOutputSampleBufferDelegate> audioReceiver = shared_from_this();
    m_videoDataOutput->setSampleBufferDelegate(videoReceiver, m_sampleBufferQueue);
    m_audioDataOutput->setSampleBufferDelegate(audioReceiver, m_sampleBufferQueue);
    if (auto connection = videoConnection())
        m_videoOrientation = static_cast<long>(connection->videoOrientation());
}

std::shared_ptr<CaptureConnection> MovieAssetWriter::videoConnection() const
{
    return m_videoDataOutput->connectionWithMediaType(MediaType::Video);
}

std::shared_ptr<CaptureConnection> MovieAssetWriter::audioConnection() const
{
    return m_audioDataOutput->connectionWithMediaType(MediaType::Audio);
}

std::shared_ptr<VideoPreprocessorProtocol> MovieAssetWriter::videoProcessor() const
{
    std::lock_guard lock(m_mutex);
    return m_videoProcessor;
}

void MovieAssetWriter::setVideoProcessor(std::shared_ptr<VideoPreprocessorProtocol> processor)
{
    std::lock_guard lock(m_mutex);
    m_videoProcessor = std::move(processor);
}

VideoFrameCounts MovieAssetWriter::videoFrameCounts() const
{
    std::shared_ptr<File> file;
    {
        std::lock_guard lock(m_mutex);
        file = m_assetWriter ? m_assetWriter : m_lastFile;
    }
    // A timelapse leaves frames out on purpose; only a live file can lose any.
    if (!file || file->timelapse || !file->assetWriter)
        return {};
    auto counts = file->assetWriter->videoFrameCounts();
    VideoFrameCounts result { counts.taken, counts.dropped, std::nullopt };
    if (file->assetWriterVideoInput && file->assetWriterVideoInput->videoSettings())
        result.codec = file->assetWriterVideoInput->videoSettings()->codec;
    return result;
}

std::optional<VideoSourceFormat> MovieAssetWriter::videoSourceFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_lastVideoFormat;
}

bool MovieAssetWriter::isWriting() const
{
    std::lock_guard lock(m_mutex);
    return m_videoWritingStarted;
}

void MovieAssetWriter::toggleWriting()
{
    if (isWriting())
        stopWriting();
    else
        startWriting();
}

CapturePlan MovieAssetWriter::appliedPlan() const
{
    auto host = m_host.lock();
    if (auto plan = host ? host->appliedPlan() : std::nullopt; plan && plan->settings)
        return std::move(*plan);
    return CapturePlan::fromSettings(*UserSettings::create());
}

// Settings.

Value MovieAssetWriter::videoSettings() const
{
    return videoSettingsFor(appliedPlan());
}

Value MovieAssetWriter::audioSettings() const
{
    return audioSettingsFor(*appliedPlan().settings);
}

Value MovieAssetWriter::videoSettingsFor(const CapturePlan& plan) const
{
    auto host = m_host.lock();
    if (!host)
        return {};
    const UserSettings& settings = *plan.settings;
    Value result = host->recommendedVideoCaptureSettingsForVideoCodecType(plan.codec);
    if (!result.isDictionary())
        return {};

    Value compression = result[VideoCompressionPropertiesKey];
    double bitRate = compression[VideoAverageBitRateKey].toDouble();
    if (bitRate != 0) {
        compression.set(VideoAverageBitRateKey, bitRate * settings.videoBitRateMultiplier());
        result.set(VideoCompressionPropertiesKey, compression);
    }

    if (auto cropped = croppedSize(settings, result[VideoWidthKey].toDouble(), result[VideoHeightKey].toDouble())) {
        result.set(VideoWidthKey, cropped->first);
        result.set(VideoHeightKey, cropped->second);
        result.set(VideoScalingModeKey,
            settings.aspectRatio()->gravity() == 1 ? VideoScalingModeResize : VideoScalingModeResizeAspectFill);
    }
    return result;
}

std::optional<std::pair<int, int>> MovieAssetWriter::croppedSize(
    const UserSettings& settings, double width, double height)
{
    auto ratio = settings.aspectRatio();
    if (!ratio || settings.fileProcessType() != FileProcessType::ApplyAspectRatio)
        return std::nullopt;
    width = static_cast<float>(width);
    height = static_cast<float>(height);
    Size cropped = ratio->sizeByApplyingRatioToSize({ width, height }, true);
    // A ratio far from the picture's shape can leave no pixels at all;
    // such a file keeps the whole frame rather than failing.
    auto croppedWidth = evenDimension(cropped.width, width);
    auto croppedHeight = evenDimension(cropped.height, height);
    if (!croppedWidth || !croppedHeight)
        return std::nullopt;
    return std::pair { int(*croppedWidth), int(*croppedHeight) };
}

std::optional<VideoOutputSettings> MovieAssetWriter::takeVideoSettings(const CapturePlan& plan) const
{
    auto videoSettings = videoOutputSettingsFromDictionary(videoSettingsFor(plan));
    // The recommendation gives the format's shortest frame; the camera runs
    // at the plan's, which is what the encoder has to keep up with.
    if (videoSettings && plan.frameDuration.isNumeric() && plan.frameDuration.value > 0)
        videoSettings->expectedFrameDuration = plan.frameDuration;
    return videoSettings;
}

Value MovieAssetWriter::audioSettingsFor(const UserSettings& settings) const
{
    const double rate = settings.audioSampleRate();
    switch (settings.audioFormatSetting()) {
    case AudioFormatSetting::AAC: {
        Value recommended
            = m_audioDataOutput->recommendedAudioSettingsForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
        if (recommended.isDictionary()) {
            recommended.set(AudioSampleRateKey, rate);
            return recommended;
        }
        return ValueDictionary {
            { AudioFormatIDKey, AudioFormatMPEG4AAC },
            { AudioSampleRateKey, rate },
            { AudioNumberOfChannelsKey, 2 },
        };
    }
    case AudioFormatSetting::AppleLossless:
        return ValueDictionary {
            { AudioFormatIDKey, AudioFormatALAC },
            { AudioSampleRateKey, rate },
            { AudioEncoderBitDepthHintKey, 16 },
            { AudioNumberOfChannelsKey, 2 },
        };
    case AudioFormatSetting::LinearPCM:
        return ValueDictionary {
            { AudioFormatIDKey, AudioFormatLinearPCM },
            { AudioSampleRateKey, rate },
            { AudioLinearPCMBitDepthKey, 16 },
            { AudioLinearPCMIsBigEndianKey, false },
            { AudioLinearPCMIsFloatKey, false },
            { AudioLinearPCMIsNonInterleavedKey, false },
            { AudioNumberOfChannelsKey, 2 },
        };
    }
    return {};
}

AffineTransform MovieAssetWriter::transformFromVideoBufferOrientationToOrientation(long orientation) const
{
    return transformFor(orientation, appliedPlan().settings.get());
}

AffineTransform MovieAssetWriter::transformFor(long orientation, const UserSettings* settings) const
{
    auto ratio = settings ? settings->aspectRatio() : nullptr;
    const bool rotated = ratio && ratio->rotated();
    const long target = rotated ? (orientation == 4 ? 3 : 4) : orientation;
    // Frames arrive as the sensor sees them (landscape right) until a
    // connection says otherwise.
    auto connection = videoConnection();
    const long bufferOrientation = connection ? static_cast<long>(connection->videoOrientation()) : 3;
    AffineTransform transform
        = AffineTransform::rotation(angleOfOrientation(target) - angleOfOrientation(bufferOrientation));
    if (ratio && settings->fileProcessType() == FileProcessType::ApplyAspectRatio) {
        if (rotated)
            transform = AffineTransform::rotation(std::numbers::pi).concat(transform);
        if (ratio->mirrored())
            transform = AffineTransform::scale(-1, 1).concat(transform);
    }
    return transform;
}

// Starting and stopping.

void MovieAssetWriter::startWriting()
{
    std::uint64_t request;
    {
        std::lock_guard lock(m_mutex);
        request = ++m_startsRequested;
    }
    m_setupQueue->async(
        bindWeak(weak_from_this(), [request](MovieAssetWriter& self) { self.startOnSetupQueue(request); }));
}

void MovieAssetWriter::startOnSetupQueue(std::uint64_t request)
{
    {
        std::lock_guard lock(m_mutex);
        // One file at a time: a start while another file is starting, being
        // written or finishing is ignored.
        if (request <= m_startsCancelledThrough || m_assetWriter || m_videoWritingStarted)
            return;
    }
    // The file is written as the camera was last set up, not as the settings read now.
    CapturePlan plan = appliedPlan();
    const auto& settings = plan.settings;

    auto file = std::make_shared<File>();
    file->timelapse = settings->timelapse();
    // Auto records the codec this machine holds now: a figure measured since
    // the settings were applied may rule out the one chosen then, and the
    // screens ask the same policy when they name Auto's codec.
    if (auto now = autoCodecNow(plan))
        plan.codec = *now;
    const float timeRate = settings->timelapseSecondsPerFrame();
    file->timelapseTimeRate = std::isfinite(timeRate) && timeRate > 0 ? timeRate : 0;
    if (plan.frameDuration.isNumeric() && plan.frameDuration.value > 0)
        file->timelapseFrameDuration = plan.frameDuration;

    // No sound may reach the file before its first video frame.
    setAudioConnectionEnabled(false);

    auto host = m_host.lock();
    auto directory = host ? host->recordedClipsDircetory() : std::nullopt;
    if (!directory) {
        failToStart(makeMovieError(MovieErrorCode::CannotCreateFile, "The folder for clips is not available."));
        return;
    }
    // A full disk is refused before the take is announced.
    if (auto room = AssetWriter::checkRoomToRecord(*directory); room.isError()) {
        failToStart(room.error());
        return;
    }
    auto created = ClipFiles::claimNewClipPath(*directory, [&](const std::string& path) -> ErrorOr<void> {
        auto writer = AssetWriter::create(path);
        if (writer.isError())
            return writer.error();
        file->assetWriter = writer.releaseValue();
        return {};
    });
    if (created.isError()) {
        failToStart(created.error());
        return;
    }
    file->path = file->assetWriter->outputPath();
    // A file that cannot go on (a full disk) ends its take at once; the stop
    // reports the writer's error and keeps what was written.
    file->assetWriter->setFailureHandler(
        [weak = weak_from_this(), weakFile = std::weak_ptr<File>(file)](const Error& error) {
            BREADCRUMB("recording stopped by the movie writer: %@", error);
            auto self = weak.lock();
            auto failed = weakFile.lock();
            if (self && failed)
                self->stopFile(failed);
        });

    // A writer given up before it starts removes its empty file.
    auto videoSettings = takeVideoSettings(plan);
    if (videoSettings) {
        file->assetWriterVideoInput = AssetWriterInput::createVideo(*videoSettings);
        file->assetWriterVideoInput->setExpectsMediaDataInRealTime(true);
        std::optional<VideoSourceFormat> hint;
        {
            std::lock_guard lock(m_mutex);
            hint = m_lastVideoFormat;
        }
        // A timelapse's frames are retimed onto its own clock.
        if (hint && file->timelapse)
            hint->timescale = TimelapseTimescale;
        file->assetWriterVideoInput->setSourceFormatHint(hint);
    }
    // A format clearly out of this machine's reach is refused before the
    // take is announced, rather than recorded with holes; nothing is
    // measured here, so nothing competes with the take.  A timelapse keeps a
    // frame now and then and is never too fast.
    if (videoSettings && !file->timelapse
        && !AssetWriter::keepsUpInRealTime(*videoSettings, file->assetWriterVideoInput->sourceFormatHint())) {
        BREADCRUMB("format too demanding for this machine: %@x%@", videoSettings->width, videoSettings->height);
        auto format = DeviceFormatInfo::platformFormat(plan.deviceFormat);
        failToStart(makeCaptureEngineError(CaptureEngineErrorBeyondThisComputer,
            format ? CaptureFormatCatalogue::capacityRefusal(
                *format, *videoSettings, file->assetWriterVideoInput->sourceFormatHint())
                   : Strings::localized("This format is beyond this computer: choose a lower resolution")));
        // The figure that refused is measured again once the app is idle.
        measureEncodingSpeedWhenIdle();
        return;
    }
    if (!file->assetWriter->canAddInput(file->assetWriterVideoInput)) {
        failToStart(makeCaptureEngineError(90001, "Failed to add video input to asset writer"));
        return;
    }
    file->assetWriter->addInput(file->assetWriterVideoInput);

    // A timelapse carries no sound, so it gets no sound track.
    if (!file->timelapse) {
        file->assetWriterAudioInput
            = AssetWriterInput::createAudio(audioOutputSettingsFromDictionary(audioSettingsFor(*settings)));
        if (!file->assetWriter->canAddInput(file->assetWriterAudioInput)) {
            failToStart(makeCaptureEngineError(90002, "Failed to add audio input to asset writer"));
            return;
        }
        file->assetWriter->addInput(file->assetWriterAudioInput);
    }

    if (auto delegate = m_delegate.lock())
        delegate->movieWriterWillStartWriting(shared_from_this(), file->path);

    file->assetWriterVideoInput->setTransform(transformFor(m_videoOrientation.load(), settings.get()));
    if (!file->assetWriter->startWriting()) {
        // The refused writer is let go (with its empty file), so that no
        // later stop reports a file that was never written.
        failToStart(makeCaptureEngineError(90001, "Failed to start asset writer"));
        return;
    }

    bool cancelled;
    {
        std::lock_guard lock(m_mutex);
        cancelled = request <= m_startsCancelledThrough;
        if (!cancelled) {
            m_assetWriter = file;
            m_lastFile = file;
        }
    }
    // Stopped while it was being made: the announced file is finished at once.
    if (cancelled)
        finish(file);
}

std::optional<VideoCodecType> MovieAssetWriter::autoCodecNow(const CapturePlan& plan) const
{
    if (!plan.settings || plan.settings->videoCodecType() != VideoCodecType::Automatic || plan.settings->timelapse())
        return std::nullopt;
    auto format = DeviceFormatInfo::platformFormat(plan.deviceFormat);
    if (!format)
        return std::nullopt;
    std::optional<VideoSourceFormat> frames;
    {
        std::lock_guard lock(m_mutex);
        frames = m_lastVideoFormat;
    }
    // Asked at the size the file gets, the key its figures are kept under.
    auto codec = CaptureFormatCatalogue::preferredVideoCodecTypeForFormat(
        *format, plan.framesPerSecond(), frames, croppedSize(*plan.settings, format->width(), format->height()));
    if (codec == VideoCodecType::Automatic)
        return std::nullopt;
    return codec;
}

void MovieAssetWriter::followAutoCodec()
{
    const auto now = Clock::current().now();
    {
        std::lock_guard lock(m_mutex);
        if (m_assetWriter || m_videoWritingStarted
            || (m_autoCodecCheckedAt && now - *m_autoCodecCheckedAt < AutoCodecCheckInterval))
            return;
        m_autoCodecCheckedAt = now;
    }
    const CapturePlan plan = appliedPlan();
    auto codec = autoCodecNow(plan);
    if (!codec)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Settings applied since the last check show the plan's codec.
        const bool samePlan
            = !m_autoCodecPlan.owner_before(plan.settings) && !plan.settings.owner_before(m_autoCodecPlan);
        const VideoCodecType shown = samePlan && m_autoCodecShown ? *m_autoCodecShown : plan.codec;
        m_autoCodecPlan = plan.settings;
        m_autoCodecShown = codec;
        if (*codec == shown)
            return;
    }
    BREADCRUMB("Auto now records %@", UserSettings::nameForCodec(*codec));
    DispatchQueue::main()->async([] { NotificationCenter::defaultCenter().post(AutoVideoCodecChangedNotification); });
}

// Measuring between takes.

void MovieAssetWriter::measureEncodingSpeedWhenIdle()
{
    std::uint64_t request;
    {
        std::lock_guard lock(m_mutex);
        request = ++m_measurementsRequested;
    }
    m_measurementQueue->after(MeasurementSettle,
        bindWeak(weak_from_this(), [request](MovieAssetWriter& self) { self.measureWhenIdle(request, 1); }));
}

bool MovieAssetWriter::isIdleSince(std::uint64_t startsRequested) const
{
    std::lock_guard lock(m_mutex);
    return m_startsRequested == startsRequested && !m_assetWriter && !m_videoWritingStarted;
}

void MovieAssetWriter::measureWhenIdle(std::uint64_t request, int attempt)
{
    std::uint64_t starts;
    std::optional<VideoSourceFormat> source;
    bool flowing;
    {
        std::lock_guard lock(m_mutex);
        // A later request (another format) replaces this one; a take puts it
        // off until the take has ended.
        if (request != m_measurementsRequested || m_assetWriter || m_videoWritingStarted)
            return;
        starts = m_startsRequested;
        source = m_lastVideoFormat;
        flowing = m_lastVideoFrameAt && Clock::current().now() - *m_lastVideoFrameAt < MeasurementSettle;
    }
    auto retry = [&] {
        if (attempt < MeasurementAttempts)
            m_measurementQueue->after(MeasurementRetry,
                bindWeak(weak_from_this(),
                    [request, attempt](MovieAssetWriter& self) { self.measureWhenIdle(request, attempt + 1); }));
    };
    // The frames tell the source's format, and that the camera runs.
    if (!flowing) {
        retry();
        return;
    }
    const CapturePlan plan = appliedPlan();
    auto settings = takeVideoSettings(plan);
    if (!settings || plan.settings->timelapse())
        return;
    auto result = EncodingSpeed::shared().measureWhenIdle(*settings, source, [weak = weak_from_this(), starts] {
        auto self = weak.lock();
        return self && self->isIdleSince(starts);
    });
    if (result == EncodingSpeed::IdleMeasurement::Busy)
        retry();
}

void MovieAssetWriter::failToStart(std::optional<Error> error)
{
    setAudioConnectionEnabled(true);
    if (auto delegate = m_delegate.lock())
        delegate->movieWriterFailedToStartWriting(shared_from_this(), error);
}

void MovieAssetWriter::stopWriting()
{
    std::shared_ptr<File> file;
    {
        std::lock_guard lock(m_mutex);
        file = std::move(m_assetWriter);
        m_assetWriter = nullptr;
        if (!file) {
            m_startsCancelledThrough = m_startsRequested;
            return;
        }
    }
    finish(file);
}

void MovieAssetWriter::stopFile(const std::shared_ptr<File>& file)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_assetWriter != file)
            return;
        m_assetWriter = nullptr;
    }
    finish(file);
}

void MovieAssetWriter::finish(const std::shared_ptr<File>& file)
{
    bool begun;
    {
        std::lock_guard lock(m_mutex);
        begun = file->sessionStarted;
    }
    if (!begun) {
        abandon(file);
        return;
    }
    m_setupQueue->async(bindWeak(weak_from_this(), [file](MovieAssetWriter& self) {
        if (auto delegate = self.m_delegate.lock())
            delegate->movieWriterWillStopWriting(self.shared_from_this());
        // Behind every append already taken in; none is accepted after it.
        self.m_writingQueue->async([weak = self.weak_from_this(), file] {
            file->finishing = true;
            if (file->refusedAppends > 0)
                BREADCRUMB("%@ lost %@ buffers the movie writer refused", file->path, file->refusedAppends);
            file->assetWriter->finishWriting(bindWeak(weak, [file](MovieAssetWriter& self) {
                bool idle;
                {
                    std::lock_guard lock(self.m_mutex);
                    if (file->sessionStarted)
                        self.m_videoWritingStarted = false;
                    idle = !self.m_assetWriter;
                }
                // Sound was held back for this file (for all of it in a
                // timelapse); the meters need it flowing again.
                if (idle)
                    self.setAudioConnectionEnabled(true);
                if (auto delegate = self.m_delegate.lock())
                    delegate->movieWriterDidStopWriting(
                        self.shared_from_this(), file->path, file->assetWriter->error());
                // A measurement the take put off comes after it.
                if (idle)
                    self.measureEncodingSpeedWhenIdle();
            }));
        });
    }));
}

// A file stopped before its first frame holds nothing: it is removed and
// reported as a start that did not happen, never as an empty clip.
void MovieAssetWriter::abandon(const std::shared_ptr<File>& file)
{
    m_writingQueue->async([weak = weak_from_this(), file] {
        file->finishing = true;
        file->assetWriter->finishWriting([weak, file] {
            if (auto removed = FileManager::removeItem(file->path); removed.isError())
                BREADCRUMB("the empty clip stays: %@", removed.error());
            if (auto self = weak.lock())
                self->m_setupQueue->async(bindWeak(weak, [](MovieAssetWriter& self) {
                    bool idle;
                    {
                        std::lock_guard lock(self.m_mutex);
                        idle = !self.m_assetWriter;
                    }
                    if (idle)
                        self.setAudioConnectionEnabled(true);
                    if (auto delegate = self.m_delegate.lock())
                        delegate->movieWriterFailedToStartWriting(self.shared_from_this(), std::nullopt);
                }));
        });
    });
}

void MovieAssetWriter::setAudioConnectionEnabled(bool enabled) const
{
    if (auto connection = audioConnection())
        connection->setEnabled(enabled);
}

// Sample buffers.

void MovieAssetWriter::captureOutput(const std::shared_ptr<CaptureOutput>& output,
    const std::shared_ptr<SampleBuffer>& sampleBuffer, const std::shared_ptr<CaptureConnection>& connection)
{
    if (!sampleBuffer || !output)
        return;
    const bool fromVideo = output.get() == m_videoDataOutput.get();
    if (fromVideo) {
        if (auto processor = videoProcessor())
            processor->handleSampleBuffer(sampleBuffer, connection);
    }
    const bool isVideo = fromVideo && sampleBuffer->isVideo();
    const bool isAudio = output.get() == m_audioDataOutput.get() && sampleBuffer->isAudio();
    if (!isVideo && !isAudio)
        return;

    // The take's encoder is chosen by what other programs used meanwhile,
    // and so is the codec the screens name for Auto.
    if (isVideo) {
        MachineLoad::shared().note();
        followAutoCodec();
    }
    std::lock_guard lock(m_mutex);
    if (isVideo && sampleBuffer->pixelBuffer()) {
        m_lastVideoFormat
            = VideoSourceFormat::of(*sampleBuffer->pixelBuffer(), sampleBuffer->presentationTime().timescale);
        m_lastVideoFrameAt = Clock::current().now();
    }
    auto file = m_assetWriter;
    if (!file || file->assetWriter->status() != AssetWriterStatus::Writing)
        return;
    if (!file->sessionStarted) {
        // Only a picture begins a file.
        if (!isVideo)
            return;
        file->sessionStarted = true;
        m_videoWritingStarted = true;
        m_setupQueue->async(bindWeak(weak_from_this(), [](MovieAssetWriter& self) {
            if (auto delegate = self.m_delegate.lock())
                delegate->movieWriterDidStartWriting(self.shared_from_this());
        }));
        file->assetWriter->startSessionAtSourceTime(file->timelapse ? Time::zero() : sampleBuffer->presentationTime());
    }
    if (isAudio && file->timelapse)
        return;
    // Posted while the file is still current, so a stop's finish comes after it.
    m_writingQueue->async(bindWeak(weak_from_this(), [file, sampleBuffer, isVideo](MovieAssetWriter& self) {
        if (!isVideo)
            self.writeAudioSampleBuffer(file, sampleBuffer);
        else if (file->timelapse)
            self.writeTimelapseWithSampleBuffer(file, sampleBuffer);
        else
            self.writeVideoSampleBuffer(file, sampleBuffer);
    }));
}

void MovieAssetWriter::writeVideoSampleBuffer(
    const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer)
{
    if (file->finishing)
        return;
    if (!file->assetWriterVideoInput->isReadyForMoreMediaData())
        // Dropped; but the latest dropped frame closes the clip if no later one is taken.
        file->assetWriterVideoInput->keepAsClosingSample(sampleBuffer);
    else if (!file->assetWriterVideoInput->appendSampleBuffer(sampleBuffer))
        file->refusedAppends += 1;
    // Sound flows into the file from its first frame on.
    setAudioConnectionEnabled(true);
}

void MovieAssetWriter::writeAudioSampleBuffer(
    const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer)
{
    if (file->finishing || !file->assetWriterAudioInput)
        return;
    if (file->assetWriterAudioInput->isReadyForMoreMediaData()
        && !file->assetWriterAudioInput->appendSampleBuffer(sampleBuffer))
        file->refusedAppends += 1;
}

void MovieAssetWriter::writeTimelapseWithSampleBuffer(
    const std::shared_ptr<File>& file, const std::shared_ptr<SampleBuffer>& sampleBuffer)
{
    if (file->finishing || !file->assetWriterVideoInput->isReadyForMoreMediaData())
        return;
    const Time t = sampleBuffer->presentationTime();
    if (!t.isNumeric())
        return;
    if (t.value != 0 && (t - file->timelapseFrameAppendedTime).seconds() < file->timelapseTimeRate)
        return;

    // Frame n plays at n frames' durations.  Counted in whole ticks from the
    // frame number, so the times stay exact however long the timelapse runs.
    const Time frame = file->timelapseFrameDuration;
    const auto duration = frame.value * TimelapseTimescale / frame.timescale;
    const auto presentation
        = static_cast<std::int64_t>(file->timelapseFramesWritten) * frame.value * TimelapseTimescale / frame.timescale;
    auto retimed
        = sampleBuffer->copyWithTiming(Time(presentation, TimelapseTimescale), Time(duration, TimelapseTimescale));
    if (retimed && file->assetWriterVideoInput->appendSampleBuffer(retimed)) {
        file->timelapseFramesWritten += 1;
        ValueDictionary info {
            { QVMMovieFrameWrittenNotificationInfoCountKey, static_cast<long long>(file->timelapseFramesWritten) },
            { QVMMovieFrameWrittenNotificationInfoFrameRateKey,
                static_cast<float>(frame.timescale) / static_cast<float>(frame.value) },
        };
        DispatchQueue::main()->async([info = Value(std::move(info))] {
            NotificationCenter::defaultCenter().post(QVMMovieFrameWrittenNotification, AnyValue(info), info);
        });
    }
    file->timelapseFrameAppendedTime = t;
}
