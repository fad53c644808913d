/*
 * A test builds a MovieAssetWriter around a FakeWriterHost, which answers the writer's queries
 * about the output directory, recommended video settings and capture plan from its public fields.
 * A RecordingDelegate logs every writer callback, so assertions can check their order and payloads
 * afterwards. CaptureFeed pushes camera frames and microphone blocks through the writer's own
 * captureOutput entry point, each with a timestamp on a shared origin. It drains the
 * TestEnvironment after each buffer so the writer finishes one before the next arrives. filesIn
 * then lists what ended up on disk.
 */
#pragma once
// Helpers for the movie writer tests: a host standing in for the capture
// manager, a delegate that records what it hears, and synthetic camera and
// microphone buffers fed to the writer in capture order.

#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/model/UserSettings.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

// Each format gets a single frame-rate range from 1 to maxRate and offers three colour spaces;
// makeFormat(640, 360) is the host's default format.
inline std::shared_ptr<const CaptureDeviceFormat> makeFormat(
    int width, int height, PixelFormat pixels = PixelFormat::YUV420BiPlanar8Video, double maxRate = 30)
{
    CaptureDeviceFormat::Properties properties;
    properties.width = width;
    properties.height = height;
    properties.pixelFormat = pixels;
    properties.frameRateRanges = { { 1, maxRate } };
    properties.colorSpaces = { CaptureColorSpace::SRGB, CaptureColorSpace::P3D65, CaptureColorSpace::HLGBT2020 };
    return CaptureDeviceFormat::create(properties);
}

class FakeWriterHost final : public MovieWriterHost {
public:
    std::optional<std::string> recordedClipsDircetory() override
    {
        std::lock_guard lock(m_mutex);
        return directory;
    }
    // Returns an empty Value when there is no format, when recommendsNothing is set, or when the
    // format offers no codec for QuickTime movies. Otherwise it uses the requested codec if the
    // format lists it, else the first listed one; a ProRes422 request against a format offering
    // only H.264 and HEVC gets the front entry.
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) override
    {
        std::lock_guard lock(m_mutex);
        if (!format || recommendsNothing)
            return {};
        auto codecs = CaptureVideoDataOutput::availableVideoCodecTypes(*format, FileTypeQuickTimeMovie);
        if (codecs.empty())
            return {};
        std::string chosen = codecs.front();
        // Only H264, HEVC and ProRes422 map to a string; any other codec gives nullptr, and the
        // front codec stays chosen.
        const char* wanted = codec == VideoCodecType::H264 ? VideoCodecTypeH264
            : codec == VideoCodecType::HEVC                ? VideoCodecTypeHEVC
            : codec == VideoCodecType::ProRes422           ? VideoCodecTypeProRes422
                                                           : nullptr;
        if (wanted && std::find(codecs.begin(), codecs.end(), wanted) != codecs.end())
            chosen = wanted;
        return CaptureVideoDataOutput::recommendedVideoSettings(*format, colorSpace, chosen, FileTypeQuickTimeMovie);
    }
    // Dereferences settings, so settings must not be reset to null; the plan is rebuilt from the
    // current settings on every call.
    std::optional<CapturePlan> appliedPlan() override
    {
        std::lock_guard lock(m_mutex);
        return CapturePlan::fromSettings(*settings);
    }

    // Set before the writer starts.
    std::optional<std::string> directory;
    std::shared_ptr<const CaptureDeviceFormat> format = makeFormat(640, 360);
    CaptureColorSpace colorSpace = CaptureColorSpace::SRGB;
    bool recommendsNothing = false;
    std::shared_ptr<UserSettings> settings = UserSettings::create();

private:
    // Guards the reads in the overrides; the public fields are written without it, hence they must
    // be set before the writer starts.
    std::mutex m_mutex;
};

// Each callback appends one Event, with kind "failed", "willStart", "didStart", "willStop" or
// "didStop", under the mutex, so the queries can run while the writer is still calling in.
class RecordingDelegate final : public MovieWriterDelegate {
public:
    struct Event {
        std::string kind;
        std::string path;
        std::optional<Error> error;
    };

    void movieWriterFailedToStartWriting(
        const std::shared_ptr<MovieWriterProtocol>&, const std::optional<Error>& error) override
    {
        add({ "failed", {}, error });
    }
    void movieWriterWillStartWriting(const std::shared_ptr<MovieWriterProtocol>&, const std::string& path) override
    {
        add({ "willStart", path, {} });
    }
    void movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>&) override
    {
        add({ "didStart", {}, {} });
    }
    void movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>&) override
    {
        add({ "willStop", {}, {} });
    }
    void movieWriterDidStopWriting(const std::shared_ptr<MovieWriterProtocol>&, const std::string& path,
        const std::optional<Error>& error) override
    {
        add({ "didStop", path, error });
    }

    // Returns a copy taken under the lock, so callers iterate without holding it.
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> result;
        for (auto& event : events())
            result.push_back(event.kind);
        return result;
    }
    // Gives 0 for a kind never heard.
    int count(const std::string& kind) const
    {
        auto all = kinds();
        return static_cast<int>(std::count(all.begin(), all.end(), kind));
    }
    // Scans from the newest event, so after two recordings the second stop's path and error are
    // returned; nullopt if none.
    std::optional<Event> last(const std::string& kind) const
    {
        auto all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->kind == kind)
                return *it;
        return std::nullopt;
    }

private:
    void add(Event event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Camera frames and microphone blocks on one capture clock (30,000 ticks a
// second for pictures, the sample rate for sound), from an arbitrary origin.
class CaptureFeed {
public:
    // Frame i starts at (1000 × 30000 + i × ticks) / 30000 s, and sound starts at 1000 × rate /
    // rate, so both streams share the 1000 s origin.
    static constexpr std::int64_t OriginSeconds = 1000;
    // Sound is only ever sent in whole blocks, so it can run up to 1024 frames past the time asked
    // for.
    static constexpr int AudioBlockFrames = 1024;

    CaptureFeed(std::shared_ptr<MovieAssetWriter> writer, int width = 640, int height = 360,
        PixelFormat pixels = PixelFormat::YUV420BiPlanar8Video)
        : m_writer(std::move(writer))
        , m_width(width)
        , m_height(height)
        , m_pixels(pixels)
    {
    }

    // The colour tags the camera gives its frames.
    ColorPrimaries primaries = ColorPrimaries::BT709;
    TransferFunction transfer = TransferFunction::BT709;
    YCbCrMatrix matrix = YCbCrMatrix::BT709;
    double frameRate = 30;
    bool withSound = true;
    AudioStreamFormat sound { 48000, 1, AudioSampleFormat::Float32 };
    // The pictures, when not the moving test pattern.
    std::function<std::shared_ptr<PixelBuffer>(PixelFormat, int width, int height)> picture;

    // Uses the picture callback when set, else the test pattern drawn for this index; the colour
    // tags are applied in both cases.
    std::shared_ptr<SampleBuffer> frame(std::int64_t index) const
    {
        auto pixels = picture ? picture(m_pixels, m_width, m_height)
                              : makeTestFrame(m_pixels, m_width, m_height, static_cast<int>(index));
        pixels->setColorPrimaries(primaries);
        pixels->setTransferFunction(transfer);
        pixels->setYCbCrMatrix(matrix);
        // At 30 fps this is 1000 ticks, so frame 3 starts at 30,003,000 / 30000 = 1000.1 s; at
        // 29.97 fps llround gives 1001 ticks.
        auto ticks = static_cast<std::int64_t>(std::llround(30000.0 / frameRate));
        return SampleBuffer::createVideo(
            pixels, Time(OriginSeconds * 30000 + index * ticks, 30000), Time(ticks, 30000));
    }

    void sendFrame(std::int64_t index) const
    {
        // Passing the writer's own videoOutput makes the writer treat the buffer as video; no
        // connection is given.
        m_writer->captureOutput(m_writer->videoOutput(), frame(index), nullptr);
    }
    // m_soundFrames persists, so each call continues where the last stopped. At 48 kHz, sending
    // until 0.1 s needs 4800 frames, which is 5 blocks (5120 frames, about 0.107 s). With
    // withSound false nothing is sent.
    void sendSoundUntil(double seconds)
    {
        while (withSound && double(m_soundFrames) / sound.sampleRate < seconds) {
            // The sample rate is truncated to an integer and used as the timescale of the block's
            // start time.
            auto rate = static_cast<std::int32_t>(sound.sampleRate);
            auto block = makeToneBlock(
                sound, AudioBlockFrames, m_soundFrames, Time(OriginSeconds * rate + m_soundFrames, rate));
            m_writer->captureOutput(m_writer->audioOutput(), block, nullptr);
            m_soundFrames += AudioBlockFrames;
        }
    }

    // Frames from `m_nextFrame` for `seconds`, with the sound in between,
    // each buffer handled to the end before the next (as in real time).
    void run(TestEnvironment& env, double seconds)
    {
        // Counts from the current index: 2 s at 30 fps sends 60 more frames.
        std::int64_t end = m_nextFrame + static_cast<std::int64_t>(std::llround(seconds * frameRate));
        for (; m_nextFrame < end; ++m_nextFrame) {
            // Sound up to this frame's start time goes first, so the microphone never lags the
            // camera. The idle drains keep the writer handling buffers strictly in sending order.
            sendSoundUntil(double(m_nextFrame) / frameRate);
            env.runUntilIdle();
            sendFrame(m_nextFrame);
            env.runUntilIdle();
        }
    }
    // Sound only, as a microphone before the first picture.
    void runSoundOnly(TestEnvironment& env, double seconds)
    {
        // Measured from the sound already sent, not from the frames, so it extends the sound
        // alone.
        sendSoundUntil(double(m_soundFrames) / sound.sampleRate + seconds);
        env.runUntilIdle();
    }
    std::int64_t nextFrame() const { return m_nextFrame; }
    // Leaves a timestamp gap in the pictures; the sound is not skipped, and the next run sends all
    // of it up to the new frame's time.
    void skipFrames(std::int64_t count) { m_nextFrame += count; }

private:
    std::shared_ptr<MovieAssetWriter> m_writer;
    int m_width;
    int m_height;
    PixelFormat m_pixels;
    std::int64_t m_nextFrame = 0;
    std::int64_t m_soundFrames = 0;
};

// Names only, sorted so tests can compare lists regardless of directory order; directory_iterator
// throws if the directory does not exist.
inline std::vector<std::string> filesIn(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
