#pragma once
// CaptureFormatCatalogue: which device formats of each camera the engine can
// record, grouped into native resolutions, with the codecs and colour spaces
// they offer; and the codec questions asked of the writer's video output for
// the active format.  The engine owns it and forwards its design operations.
//
// A camera is catalogued by activating each of its formats once, inside one
// configuration lock, and keeping those whose writer connections stay
// active.  The catalogue only grows.
//
// Threading: cataloguing runs on the engine's session queue; each result is
// published as an immutable snapshot that any thread reads.

#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Value.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/movie/OutputSettings.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NativeResolution;

class CaptureFormatCatalogue final {
public:
    using Format = std::shared_ptr<const CaptureDeviceFormatInfo>;
    // The engine's movie writer, made on first use.
    using WriterSource = std::function<std::shared_ptr<MovieWriterProtocol>()>;

    static std::unique_ptr<CaptureFormatCatalogue> create(WriterSource writer);

    // With the microphone refused, formats are kept on their video connection alone.
    void addSupportedVideoFormatsForDevice(
        const std::shared_ptr<CaptureDevice>& device, CameraDevice camera, bool recordPermissionDenied);
    std::vector<Format> supportedVideoFormats(const std::string& deviceID) const;
    // The accepted formats of a catalogued camera; none for one not catalogued.
    std::vector<Format> supportedVideoFormatsForCamera(CameraDevice camera) const;
    // What one format can record, in the platform's order of preference.
    static std::vector<VideoCodecType> codecsForFormat(const CaptureDeviceFormat& format);
    static std::vector<ColorSpaceType> colorSpacesForFormat(const CaptureDeviceFormat& format);
    // The settings' codec an encoder's codec is.
    static VideoCodecType codecType(VideoCodec codec);
    // The codec Auto records `format` with at `framesPerSecond` (held to the
    // format's range): the first of its codecs, ProRes aside, that this
    // machine holds there by the one capacity policy (EncodingSpeed), else
    // the lightest.
    // `source`, when known, is the camera's frames as the encoder gets them,
    // else the format's own pixel format; `fileSize`, when the settings
    // crop, the size the file gets, else the format's: together the key of a
    // measured figure, the same the take is refused by.
    static VideoCodecType preferredVideoCodecTypeForFormat(const CaptureDeviceFormat& format, double framesPerSecond,
        const std::optional<VideoSourceFormat>& source = std::nullopt,
        const std::optional<std::pair<int, int>>& fileSize = std::nullopt);
    // What the user is told when a take of `settings` on `format` is beyond
    // this machine: the codec and rate refused, and what the same policy
    // says would hold instead.
    static std::string capacityRefusal(const CaptureDeviceFormat& format, const VideoOutputSettings& settings,
        const std::optional<VideoSourceFormat>& source);
    std::map<CameraDevice, std::string> cameraDeviceIDs() const;
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(
        const std::string& deviceID) const;
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForCamera(
        CameraDevice camera) const;

    // Codec queries, on the writer's video output for the active format.
    std::vector<std::string> availableCodecsForCurrentFormat() const;
    bool currentFormatSupportsMultipleVideoCodecs() const;
    VideoCodecType preferredVideoCodecTypeForCurrentFormat() const;
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) const;
    double recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const;

    bool deviceSupportsCodec(VideoCodecType codec) const;
    bool deviceSupportsColorSpace(ColorSpaceType colorSpace) const;
    bool deviceSupportsMultipleVideoCodecs() const;
    bool deviceSupportsMultipleColorSpaces() const;
    std::set<VideoCodecType> deviceAvailableCodecs() const;
    std::set<ColorSpaceType> deviceAvailableColorSpaces() const;

private:
    // One published state; never changed once published.
    struct Snapshot {
        std::map<CameraDevice, std::string> cameraDeviceIDs;
        std::map<std::string, std::vector<Format>> supportedVideoFormats;
        std::map<std::string, std::vector<std::shared_ptr<NativeResolution>>> uniqueResolutions;
        std::set<VideoCodecType> codecs;
        std::set<ColorSpaceType> colorSpaces;
        bool supportsMultipleVideoCodecs = false;
    };

    explicit CaptureFormatCatalogue(WriterSource writer);
    std::shared_ptr<const Snapshot> snapshot() const;
    void addNativeResolutionForActiveFormat(Snapshot& snapshot,
        const std::shared_ptr<const CaptureDeviceFormat>& format, const std::shared_ptr<CaptureDevice>& device);

    const WriterSource m_writer;
    mutable std::mutex m_mutex; // guards m_snapshot
    std::shared_ptr<const Snapshot> m_snapshot;
};
