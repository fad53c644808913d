#pragma once
// CapturePlan: what the capture engine sets on the camera and hands the movie
// writer for one set of settings, worked out from the format catalogue before
// the camera is touched.  The frame rate travels as one value, the duration of
// a frame, from here to the encoder.
//
// A plan is valid (the settings can be met as they stand), adjusted (met with
// the changes its adjustments list, each saying what changed and why) or
// invalid (its error says why nothing can be applied).  The plan handed back
// after applying also lists where the camera ended elsewhere than planned.
//
// Threading: a plain value; the settings it holds are its own copy.

#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Time.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserSettings;

struct CapturePlan {
    enum class Status { Valid, Adjusted, Invalid };
    enum class Field { Camera, DeviceFormat, FrameRate, ColorSpace, Codec, Stabilisation };
    // Validation decides before applying; the device stage tells where the
    // camera ended elsewhere once the plan was applied.
    enum class Stage { Validation, Device };
    struct Adjustment {
        Field field;
        Stage stage;
        std::string note;
    };

    Status status = Status::Valid;
    std::vector<Adjustment> adjustments;
    std::optional<Error> error; // invalid plans only

    CameraDevice camera = CameraDevice::None;
    std::shared_ptr<const CaptureDeviceFormatInfo> deviceFormat;
    // One frame; invalid leaves the camera's rate as it is.
    Time frameDuration = Time::invalid();
    ColorSpaceType colorSpace = ColorSpaceType::Automatic; // automatic: the camera keeps its own
    VideoCodecType codec = VideoCodecType::Automatic; // automatic: the format's first
    bool stabilisation = false;
    CameraOrientation orientation = CameraOrientation::Automatic;
    // The clip settings the writer reads (timelapse, bit rate, crop, sound).
    std::shared_ptr<const UserSettings> settings;

    // The settings taken as they stand, without a catalogue to check them against.
    static CapturePlan fromSettings(const UserSettings& settings);
    // One frame at `framesPerSecond`, as the camera takes it: whole frames per second.
    static Time frameDurationForRate(double framesPerSecond);
    // The codec a take records with a format that carries `carried` (its
    // order): the chosen one where the format carries it, else the format's
    // first; Auto takes `autoCodec` (this machine's pick) where the format
    // carries it.  The choice stands when nothing is known of the format.
    // The plan and the screens both decide with this, so they name one codec.
    static VideoCodecType codecToRecord(
        VideoCodecType chosen, const std::vector<VideoCodecType>& carried, VideoCodecType autoCodec);

    bool isValid() const { return status != Status::Invalid; }
    const Adjustment* adjustment(Field field) const;
    void adjust(Field field, Stage stage, std::string note);
    void invalidate(Error error);
    // Frames per second of the frame duration, for the settings and texts; 0 without one.
    double framesPerSecond() const;

    // Records where the camera ended after applying.  Frame rates count as met
    // when both come to the same whole number of frames per second.
    void noteDevice(CameraDevice actualCamera, const std::shared_ptr<const CaptureDeviceFormatInfo>& actualFormat,
        double actualFramesPerSecond, bool actualStabilisation);
};
