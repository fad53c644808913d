/*
 * Turns JSON text into CameraProfile values, checking every field and reporting the first fault as
 * an InvalidProfile error that names the source and the field path. A Reader carries that first
 * problem through the helper functions; reading keeps going after a fault, but only the earliest
 * message survives. parse reads the identity and mode fields first, then readFormats and
 * readScene, and finally activeFormat, which must index the formats already built. loadFile and
 * loadDirectory only fetch text, and loadDirectory also rejects a uniqueID that two files share.
 */
#include "platform/media/capture/CameraProfile.h"

#include "platform/media/capture/CaptureError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// Collects the first problem met while reading one profile.
class Reader {
public:
    // The source name only appears in error messages, so a file path or any label for in-memory
    // text works.
    explicit Reader(std::string source) : m_source(std::move(source)) { }

    bool failed() const { return m_problem.has_value(); }
    // Dereferences the stored problem, so call it only after failed() returns true.
    Error error() const
    {
        return makeCaptureError(CaptureErrorCode::InvalidProfile, "Camera profile " + m_source + ": " + *m_problem);
    }
    // Later problems are dropped, so the report names the earliest fault even when reading goes on
    // and more checks fail afterwards.
    void fail(const std::string& problem)
    {
        if (!m_problem)
            m_problem = problem;
    }

    // `path` is a prefix such as "formats[0]." that is put before the key in messages. The pointer
    // refers into `object` and is null when the key is absent; an absence is recorded as a failure
    // only when `required` is set.
    const json* member(const json& object, const std::string& path, const char* key, bool required)
    {
        auto it = object.find(key);
        if (it == object.end()) {
            if (required)
                fail("missing \"" + path + key + "\"");
            return nullptr;
        }
        return &*it;
    }

    // Returns an empty string on every failure, so callers must check failed() rather than test
    // the value.
    std::string string(const json& object, const std::string& path, const char* key)
    {
        auto* value = member(object, path, key, true);
        if (!value)
            return {};
        if (!value->is_string() || value->get_ref<const std::string&>().empty()) {
            fail("\"" + path + key + "\" must be a non-empty string");
            return {};
        }
        return value->get<std::string>();
    }

    // Passing a fallback makes the key optional; without one a missing key is a failure. A value
    // of the wrong type yields 0, not the fallback, but it also records a failure, so the value is
    // never used.
    double number(const json& object, const std::string& path, const char* key, std::optional<double> fallback)
    {
        auto* value = member(object, path, key, !fallback);
        if (!value)
            return fallback.value_or(0);
        if (!value->is_number()) {
            fail("\"" + path + key + "\" must be a number");
            return 0;
        }
        return value->get<double>();
    }

    // Booleans are always optional; a wrong type records a failure and returns the fallback.
    bool boolean(const json& object, const std::string& path, const char* key, bool fallback)
    {
        auto* value = member(object, path, key, false);
        if (!value)
            return fallback;
        if (!value->is_boolean()) {
            fail("\"" + path + key + "\" must be true or false");
            return fallback;
        }
        return value->get<bool>();
    }

    // A [minimum, maximum] pair of positive numbers.
    std::pair<double, double> range(const json& value, const std::string& what, bool allowNonPositive = false)
    {
        // For example, [24, 30] passes and [30, 24] fails because maximum < minimum. [0, 5] fails
        // unless allowNonPositive is set, and with it [-2, 2] passes. On failure the result is {0,
        // 0}.
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
            fail("\"" + what + "\" must be a [minimum, maximum] pair of numbers");
            return { 0, 0 };
        }
        double low = value[0].get<double>(), high = value[1].get<double>();
        if ((!allowNonPositive && low <= 0) || high < low) {
            fail("\"" + what + "\" must have " + (allowNonPositive ? "" : "0 < ") + "minimum <= maximum");
            return { 0, 0 };
        }
        return { low, high };
    }

    // Maps each string in the array to its table value, keeping first-seen order and dropping
    // repeats: ["auto", "auto", "locked"] with kFocusModes gives AutoFocus, Locked. A non-string
    // or unknown item fails with the allowed names listed and returns what was read so far. An
    // empty array passes here, so callers that need entries check for emptiness themselves.
    template <typename T>
    std::vector<T> names(const json& object, const std::string& path, const char* key,
        const std::vector<std::pair<const char*, T>>& table, bool required)
    {
        std::vector<T> result;
        auto* value = member(object, path, key, required);
        if (!value)
            return result;
        if (!value->is_array()) {
            fail("\"" + path + key + "\" must be an array");
            return result;
        }
        for (auto& item : *value) {
            bool found = false;
            for (auto& [name, v] : table) {
                if (item.is_string() && item.get_ref<const std::string&>() == name) {
                    if (std::find(result.begin(), result.end(), v) == result.end())
                        result.push_back(v);
                    found = true;
                }
            }
            if (!found) {
                std::string allowed;
                for (auto& [name, v] : table)
                    allowed += (allowed.empty() ? "" : ", ") + std::string(name);
                fail("\"" + path + key + "\" has " + item.dump() + "; expected one of " + allowed);
                return result;
            }
        }
        return result;
    }

private:
    std::string m_source;
    std::optional<std::string> m_problem;
};

// A linear search by exact, case-sensitive name; nullopt when no entry matches.
template <typename T> std::optional<T> lookup(const std::vector<std::pair<const char*, T>>& table, const std::string& name)
{
    for (auto& [key, value] : table)
        if (name == key)
            return value;
    return std::nullopt;
}

// Each table maps JSON names to enum values. names() lists the allowed names in table order in its
// error messages.
const std::vector<std::pair<const char*, CaptureDeviceType>> kDeviceTypes = {
    { "wideAngle", CaptureDeviceType::BuiltInWideAngleCamera },
    { "telephoto", CaptureDeviceType::BuiltInTelephotoCamera },
    { "ultraWide", CaptureDeviceType::BuiltInUltraWideCamera },
    { "dual", CaptureDeviceType::BuiltInDualCamera },
};
const std::vector<std::pair<const char*, CaptureDevicePosition>> kPositions = {
    { "back", CaptureDevicePosition::Back },
    { "front", CaptureDevicePosition::Front },
};
const std::vector<std::pair<const char*, CaptureFocusMode>> kFocusModes = {
    { "locked", CaptureFocusMode::Locked },
    { "auto", CaptureFocusMode::AutoFocus },
    { "continuous", CaptureFocusMode::ContinuousAutoFocus },
};
const std::vector<std::pair<const char*, CaptureExposureMode>> kExposureModes = {
    { "locked", CaptureExposureMode::Locked },
    { "auto", CaptureExposureMode::AutoExpose },
    { "continuous", CaptureExposureMode::ContinuousAutoExposure },
    { "custom", CaptureExposureMode::Custom },
};
const std::vector<std::pair<const char*, CaptureWhiteBalanceMode>> kWhiteBalanceModes = {
    { "locked", CaptureWhiteBalanceMode::Locked },
    { "auto", CaptureWhiteBalanceMode::AutoWhiteBalance },
    { "continuous", CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance },
};
const std::vector<std::pair<const char*, PixelFormat>> kPixelFormats = {
    { "420v", PixelFormat::YUV420BiPlanar8Video },
    { "420f", PixelFormat::YUV420BiPlanar8Full },
    { "x420", PixelFormat::YUV420BiPlanar10Video },
    { "x422", PixelFormat::YUV422BiPlanar10Video },
};
const std::vector<std::pair<const char*, CaptureColorSpace>> kColorSpaces = {
    { "sRGB", CaptureColorSpace::SRGB },
    { "P3", CaptureColorSpace::P3D65 },
    { "HLG", CaptureColorSpace::HLGBT2020 },
};
const std::vector<std::pair<const char*, CaptureVideoStabilizationMode>> kStabilizationModes = {
    { "standard", CaptureVideoStabilizationMode::Standard },
    { "cinematic", CaptureVideoStabilizationMode::Cinematic },
};

// Entries are read in order, and the loop stops at the first failure. Each entry expands into one
// CaptureDeviceFormat per listed pixel format, all sharing the entry's other properties.
void readFormats(Reader& reader, const json& root, CameraProfile& profile)
{
    auto* formats = reader.member(root, "", "formats", true);
    if (!formats)
        return;
    if (!formats->is_array() || formats->empty()) {
        reader.fail("\"formats\" must be a non-empty array");
        return;
    }
    // Spans all entries, so two entries that produce the same format description are rejected, not
    // only repeats within one entry.
    std::set<std::string> descriptions;
    for (size_t i = 0; i < formats->size() && !reader.failed(); ++i) {
        auto& entry = (*formats)[i];
        std::string path = "formats[" + std::to_string(i) + "].";
        if (!entry.is_object()) {
            reader.fail("\"formats[" + std::to_string(i) + "]\" must be an object");
            return;
        }
        CaptureDeviceFormat::Properties p;
        double width = reader.number(entry, path, "width", std::nullopt);
        double height = reader.number(entry, path, "height", std::nullopt);
        // Stop before the size check so it never looks at the 0 that a failed read returns.
        if (reader.failed())
            return;
        // 1920×1080 passes. 1921 fails as odd, 2.5 fails as a fraction, and 0 or 20000 fail the
        // 2..16384 bounds.
        if (width != int(width) || height != int(height) || width < 2 || height < 2 || width > 16384
            || height > 16384 || int(width) % 2 || int(height) % 2) {
            reader.fail("\"" + path + "width\" and \"" + path + "height\" must be even whole numbers from 2 to 16384");
            return;
        }
        p.width = int(width);
        p.height = int(height);
        // Kept outside `p` because each pixel format becomes its own format further down.
        auto pixelFormats = reader.names(entry, path, "pixelFormats", kPixelFormats, true);
        if (!reader.failed() && pixelFormats.empty())
            reader.fail("\"" + path + "pixelFormats\" must not be empty");
        if (auto* rates = reader.member(entry, path, "frameRates", true)) {
            if (!rates->is_array() || rates->empty())
                reader.fail("\"" + path + "frameRates\" must be a non-empty array of [minimum, maximum] pairs");
            else
                for (auto& r : *rates) {
                    // A failed pair still pushes {0, 0}, but the failure stops this entry before
                    // any format is created.
                    auto [low, high] = reader.range(r, path + "frameRates");
                    p.frameRateRanges.push_back({ low, high });
                }
        }
        // Both exposure durations and ISO must be positive [minimum, maximum] pairs.
        if (auto* v = reader.member(entry, path, "exposureDuration", true))
            std::tie(p.minExposureDuration, p.maxExposureDuration) = reader.range(*v, path + "exposureDuration");
        if (auto* v = reader.member(entry, path, "iso", true)) {
            auto [low, high] = reader.range(*v, path + "iso");
            p.minISO = float(low);
            p.maxISO = float(high);
        }
        p.colorSpaces = reader.names(entry, path, "colorSpaces", kColorSpaces, true);
        if (!reader.failed() && p.colorSpaces.empty())
            reader.fail("\"" + path + "colorSpaces\" must not be empty");
        p.stabilizationModes = reader.names(entry, path, "stabilization", kStabilizationModes, false);
        // Zoom and the upscale threshold default to 1; fieldOfView has no default and must be
        // given.
        p.maxZoomFactor = reader.number(entry, path, "maxZoom", 1.0);
        p.zoomFactorUpscaleThreshold = reader.number(entry, path, "upscaleThreshold", 1.0);
        p.fieldOfView = float(reader.number(entry, path, "fieldOfView", std::nullopt));
        p.binned = reader.boolean(entry, path, "binned", false);
        p.supportsAudio = reader.boolean(entry, path, "audio", true);
        // Cross-field checks run only once every field has been read successfully, so they never
        // see placeholder zeros.
        if (reader.failed())
            return;
        // maxZoom 10 with upscaleThreshold 2 passes; threshold 12 fails, and so does maxZoom 0.5.
        if (p.maxZoomFactor < 1 || p.zoomFactorUpscaleThreshold < 1 || p.zoomFactorUpscaleThreshold > p.maxZoomFactor) {
            reader.fail("\"" + path + "maxZoom\" and \"" + path + "upscaleThreshold\" must satisfy 1 <= upscaleThreshold <= maxZoom");
            return;
        }
        // Both ends are excluded, so 0 and 180 fail and 179.9 passes.
        if (!(p.fieldOfView > 0 && p.fieldOfView < 180)) {
            reader.fail("\"" + path + "fieldOfView\" must lie between 0 and 180 degrees");
            return;
        }
        // An entry with pixelFormats ["420v", "420f"] appends two formats in that order, and each
        // differs from the other only in its pixel format.
        for (auto pixelFormat : pixelFormats) {
            auto properties = p;
            properties.pixelFormat = pixelFormat;
            auto format = CaptureDeviceFormat::create(std::move(properties));
            if (!descriptions.insert(format->description()).second) {
                reader.fail("\"" + path + "\" repeats the format " + format->description());
                return;
            }
            profile.formats.push_back(std::move(format));
        }
    }
}

// The "simulatedScene" section is optional. The environment variable below replaces its result
// whatever the file says; that replacement happens even after a failure, but a failure is still
// reported.
void readScene(Reader& reader, const json& root, CameraProfile& profile)
{
    if (auto* scene = reader.member(root, "", "simulatedScene", false)) {
        if (!scene->is_object()) {
            reader.fail("\"simulatedScene\" must be an object");
            return;
        }
        profile.scene.sensorNoise = float(reader.number(*scene, "simulatedScene.", "sensorNoise", 0.0));
        profile.scene.motion = reader.boolean(*scene, "simulatedScene.", "motion", false);
        // Inclusive on both ends: 0 and 0.25 pass, and 0.3 fails.
        if (!(profile.scene.sensorNoise >= 0 && profile.scene.sensorNoise <= 0.25f))
            reader.fail("\"simulatedScene.sensorNoise\" must lie between 0 and 0.25");
    }
    // "live" sets kLiveSensorNoise and motion, and "still" restores the defaults, which are noise
    // 0 with no motion. Any other value, or none, leaves the file's setting.
    const char* override = std::getenv("SKELLIPER_SIMULATED_SCENE");
    const std::string mode = override ? override : "";
    if (mode == "live")
        profile.scene = { SimulatedScene::kLiveSensorNoise, true };
    else if (mode == "still")
        profile.scene = {};
}

} // namespace

// Runs its checks in layers: identity strings first, then names and modes, then single-value
// ranges, then formats, scene and activeFormat. Each early return keeps later checks from reading
// values left empty or zero by a failed read.
ErrorOr<CameraProfile> CameraProfile::parse(std::string_view text, const std::string& sourceName)
{
    Reader reader(sourceName);
    // With a null callback and exceptions off, malformed text yields a discarded value instead of
    // throwing.
    json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        reader.fail("is not valid JSON");
        return reader.error();
    }
    if (!root.is_object()) {
        reader.fail("must be a JSON object");
        return reader.error();
    }
    CameraProfile profile;
    profile.uniqueID = reader.string(root, "", "uniqueID");
    profile.localizedName = reader.string(root, "", "localizedName");
    auto typeName = reader.string(root, "", "deviceType");
    auto positionName = reader.string(root, "", "position");
    // Return here so lookup never reports an empty name that stands for a missing or bad string.
    if (reader.failed())
        return reader.error();
    // An unknown name is recorded but reading continues; only the first problem is reported.
    if (auto type = lookup(kDeviceTypes, typeName))
        profile.deviceType = *type;
    else
        reader.fail("\"deviceType\" \"" + typeName + "\" is not one of wideAngle, telephoto, ultraWide, dual");
    if (auto position = lookup(kPositions, positionName))
        profile.position = *position;
    else
        reader.fail("\"position\" \"" + positionName + "\" is not one of back, front");
    profile.focusModes = reader.names(root, "", "focusModes", kFocusModes, true);
    profile.exposureModes = reader.names(root, "", "exposureModes", kExposureModes, true);
    profile.whiteBalanceModes = reader.names(root, "", "whiteBalanceModes", kWhiteBalanceModes, true);
    profile.focusPointOfInterestSupported = reader.boolean(root, "", "focusPointOfInterest", false);
    profile.exposurePointOfInterestSupported = reader.boolean(root, "", "exposurePointOfInterest", false);
    profile.maxWhiteBalanceGain = float(reader.number(root, "", "maxWhiteBalanceGain", 4.0));
    profile.minimumFocusDistance = float(reader.number(root, "", "minimumFocusDistance", 0.1));
    // Optional, and here a negative minimum is allowed. When the key is absent the struct defaults
    // of -8 and 8 stay.
    if (auto* bias = reader.member(root, "", "exposureTargetBias", false)) {
        auto [low, high] = reader.range(*bias, "exposureTargetBias", true);
        profile.minExposureTargetBias = float(low);
        profile.maxExposureTargetBias = float(high);
    }
    if (reader.failed())
        return reader.error();
    if (profile.maxWhiteBalanceGain < 1)
        reader.fail("\"maxWhiteBalanceGain\" must be at least 1");
    if (!(profile.minimumFocusDistance > 0))
        reader.fail("\"minimumFocusDistance\" must be positive");
    // [-2, 2] passes, while [1, 3] fails because the range must include 0.
    if (profile.minExposureTargetBias > 0 || profile.maxExposureTargetBias < 0)
        reader.fail("\"exposureTargetBias\" must include 0");
    // Still runs after a failed check above. Its own problems are then dropped, since the first
    // one is already held.
    readFormats(reader, root, profile);
    readScene(reader, root, profile);
    // Defaults to 0, the first format.
    double active = reader.number(root, "", "activeFormat", 0.0);
    if (reader.failed())
        return reader.error();
    // With 3 formats, 2 passes, while 3 fails as out of range. 1.5 also fails, because size_t(1.5)
    // is 1, which differs from 1.5.
    if (active != size_t(active) || active < 0 || size_t(active) >= profile.formats.size()) {
        reader.fail("\"activeFormat\" must be the index of one of the " + std::to_string(profile.formats.size()) + " formats");
        return reader.error();
    }
    profile.activeFormatIndex = size_t(active);
    return profile;
}

// Reads the whole file as bytes and parses it with the path as the source name, so errors name the
// file.
ErrorOr<CameraProfile> CameraProfile::loadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return makeCaptureError(CaptureErrorCode::InvalidProfile, "Camera profile " + path + " cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

// The error_code overloads turn an unreadable folder into an error instead of an exception. Files
// are loaded in sorted path order, the first bad profile stops the whole load, and a repeated
// uniqueID fails naming the later file.
ErrorOr<std::vector<CameraProfile>> CameraProfile::loadDirectory(const std::string& folder)
{
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".json")
            files.push_back(it->path());
    }
    if (ec)
        return makeCaptureError(CaptureErrorCode::InvalidProfile, "Camera profiles folder " + folder + " cannot be read");
    std::sort(files.begin(), files.end());
    std::vector<CameraProfile> profiles;
    std::set<std::string> identifiers;
    for (auto& file : files) {
        auto profile = loadFile(file.string());
        if (profile.isError())
            return profile.error();
        if (!identifiers.insert(profile->uniqueID).second)
            return makeCaptureError(CaptureErrorCode::InvalidProfile,
                "Camera profile " + file.string() + ": \"uniqueID\" " + profile->uniqueID + " is used twice");
        profiles.push_back(profile.releaseValue());
    }
    return profiles;
}

// A set, non-empty environment variable wins; otherwise the folder comes from the build-time
// SKELLIPER_CAMERA_PROFILES value.
std::string CameraProfile::defaultDirectory()
{
    if (const char* folder = std::getenv("SKELLIPER_CAMERA_PROFILES"); folder && *folder)
        return folder;
    return SKELLIPER_CAMERA_PROFILES;
}
