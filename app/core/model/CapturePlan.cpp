/*
 * Builds a CapturePlan from settings, turns frame rates into one-frame durations, picks the
 * recorded codec from what a format carries, and keeps the plan's adjustment list and status.
 * adjust() moves a Valid plan to Adjusted but never lifts an Invalid one. noteDevice compares the
 * planned camera, format, frame rate and stabilisation with what the device reports. For each
 * difference it adds a Device-stage adjustment and overwrites the planned value, so afterwards the
 * plan describes the camera as it runs.
 */
#include "app/core/model/CapturePlan.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::string formatName(const std::shared_ptr<const CaptureDeviceFormatInfo>& format)
{
    return format ? format->description() : std::string("(null)");
}

}

CapturePlan CapturePlan::fromSettings(const UserSettings& settings)
{
    CapturePlan plan;
    // Every field is read from this one copy, which then becomes plan.settings, so the fields and
    // the held settings agree.
    auto copy = settings.copy();
    plan.camera = copy->cameraDevice();
    plan.deviceFormat = copy->deviceFormat();
    plan.frameDuration = frameDurationForRate(copy->frameRate());
    plan.colorSpace = copy->colorSpaceType();
    plan.codec = copy->videoCodecType();
    plan.stabilisation = copy->stabilisationOn();
    // A rotated crop turns the picture over, so the held side swaps.
    auto orientation = copy->cameraOrientation();
    auto aspectRatio = copy->aspectRatio();
    if (aspectRatio && aspectRatio->rotated() && orientation != CameraOrientation::Automatic)
        orientation = orientation == CameraOrientation::Left ? CameraOrientation::Right : CameraOrientation::Left;
    plan.orientation = orientation;
    plan.settings = std::move(copy);
    return plan;
}

Time CapturePlan::frameDurationForRate(double framesPerSecond)
{
    // 29.97 becomes Time(1, 29) because the cast truncates; NaN, infinity, values below 1 and
    // values above the int32 range give an invalid time.
    if (!std::isfinite(framesPerSecond) || framesPerSecond < 1
        || framesPerSecond > std::numeric_limits<std::int32_t>::max())
        return Time::invalid();
    return Time(1, static_cast<std::int32_t>(framesPerSecond));
}

VideoCodecType CapturePlan::codecToRecord(
    VideoCodecType chosen, const std::vector<VideoCodecType>& carried, VideoCodecType autoCodec)
{
    auto carries
        = [&](VideoCodecType codec) { return std::find(carried.begin(), carried.end(), codec) != carried.end(); };
    // With carried {H264}, a chosen HEVC records as H264; Automatic with an uncarried autoCodec
    // falls to the front codec.
    if (carried.empty())
        return chosen;
    if (chosen == VideoCodecType::Automatic && carries(autoCodec))
        return autoCodec;
    return carries(chosen) ? chosen : carried.front();
}

const CapturePlan::Adjustment* CapturePlan::adjustment(Field field) const
{
    for (const auto& made : adjustments) {
        // Returns the first match; the pointer into the vector is invalidated by a later adjust().
        if (made.field == field)
            return &made;
    }
    return nullptr;
}

void CapturePlan::adjust(Field field, Stage stage, std::string note)
{
    adjustments.push_back({ field, stage, std::move(note) });
    if (status == Status::Valid)
        status = Status::Adjusted;
}

void CapturePlan::invalidate(Error reason)
{
    status = Status::Invalid;
    error = std::move(reason);
}

double CapturePlan::framesPerSecond() const
{
    // Time(1, 30) gives 30/1 = 30; a non-numeric or non-positive value gives 0.
    if (!frameDuration.isNumeric() || frameDuration.value <= 0)
        return 0;
    return static_cast<double>(frameDuration.timescale) / static_cast<double>(frameDuration.value);
}

void CapturePlan::noteDevice(CameraDevice actualCamera,
    const std::shared_ptr<const CaptureDeviceFormatInfo>& actualFormat, double actualFramesPerSecond,
    bool actualStabilisation)
{
    if (actualCamera != camera) {
        adjust(Field::Camera, Stage::Device,
            format("camera %ld: the camera in use is %ld", static_cast<long>(camera), static_cast<long>(actualCamera)));
        camera = actualCamera;
    }
    // Formats are compared by pointer, so a different object that describes the same format still
    // counts as a change.
    if (actualFormat != deviceFormat) {
        adjust(Field::DeviceFormat, Stage::Device,
            format(
                "format %s: the camera runs %s", formatName(deviceFormat).c_str(), formatName(actualFormat).c_str()));
        deviceFormat = actualFormat;
    }
    double planned = framesPerSecond();
    // Planned 30 against an actual 29.97 rounds to 30 on both sides and is met; 24.5 rounds to 25
    // and resets the duration to 1/25. A plan without a frame rate skips this check.
    if (planned > 0
        && std::lround(static_cast<float>(planned)) != std::lround(static_cast<float>(actualFramesPerSecond))) {
        adjust(Field::FrameRate, Stage::Device,
            format("frame rate %1.0f: the camera runs at %1.0f", planned, std::round(actualFramesPerSecond)));
        frameDuration
            = frameDurationForRate(static_cast<double>(std::lround(static_cast<float>(actualFramesPerSecond))));
    }
    if (actualStabilisation != stabilisation) {
        adjust(Field::Stabilisation, Stage::Device,
            format("stabilisation %s: the camera has it %s", stabilisation ? "on" : "off",
                actualStabilisation ? "on" : "off"));
        stabilisation = actualStabilisation;
    }
}
