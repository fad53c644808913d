/*
 * Maps a user preset between the stored record and the app's UserSettings. createWithUserSettings
 * copies every setting into a new record inside an open write transaction. It puts back stored
 * numbers that were read as defaults and links resolution and custom aspect-ratio rows already in
 * the store. row() reads the record into a plain StoredUserSettingsRow, turning enum numbers
 * outside a known range into defaults and noting each one. userSettings() builds a UserSettings
 * from that row. Between them, an unknown number can survive a read and a later save.
 */
#include "app/core/model/RealmUserSettings.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/store/Store.h"

const ObjectSchema& RealmUserSettings::objectSchema()
{
    // Built once, on the first call. identifier is the primary key, and resolution and aspectRatio
    // are links to rows of their own classes, not copies.
    static const ObjectSchema schema = ObjectSchema::make<RealmUserSettings>("RealmUserSettings",
        {
            PropertySchema::boolean("isShortcut"),
            PropertySchema::string("name"),
            PropertySchema::string("identifier"),
            PropertySchema::int64("cameraPosition"),
            PropertySchema::int64("cameraDevice"),
            PropertySchema::link("resolution", "RealmNativeResolution"),
            PropertySchema::link("aspectRatio", "RealmAspectRatio"),
            PropertySchema::int64("aspectRatioIdentifier"),
            PropertySchema::float64("frameRate"),
            PropertySchema::int64("videoBitRateSetting"),
            PropertySchema::int64("fileProcessType"),
            PropertySchema::int64("audioFormatSetting"),
            PropertySchema::int64("audioSampleRateSetting"),
            PropertySchema::int64("cameraOrientation"),
            PropertySchema::boolean("stabilisationOn"),
            PropertySchema::boolean("framingGridOn"),
            PropertySchema::float32("quickZoomStep1"),
            PropertySchema::float32("quickZoomStep2"),
            PropertySchema::boolean("lockExposureDurationToFrameRate"),
            PropertySchema::boolean("timelapse"),
            PropertySchema::float32("timelapseSecondsPerFrame"),
            PropertySchema::int64("videoCodecType"),
            PropertySchema::int64("colorSpaceType"),
        },
        "identifier");
    return schema;
}

RealmUserSettings::RealmUserSettings()
    : StoredObject(objectSchema())
{
}

std::shared_ptr<RealmUserSettings> RealmUserSettings::create()
{
    return std::shared_ptr<RealmUserSettings>(new RealmUserSettings);
}

ErrorOr<std::shared_ptr<RealmUserSettings>> RealmUserSettings::createWithUserSettings(
    const UserSettings& settings, Store& store)
{
    // Checked before anything is built, so outside a transaction the caller gets
    // NotInWriteTransaction and no record.
    if (!store.isInWriteTransaction())
        return storeError(StoreErrorCode::NotInWriteTransaction,
            "A stored preset is made inside the write transaction that adds it.");
    auto stored = create();
    stored->setIsShortcut(settings.isShortcut());
    stored->setName(settings.name());
    stored->setIdentifier(settings.identifier());
    stored->setCameraPosition(settings.cameraPosition());
    // Enum settings are stored as their integer values.
    stored->setCameraDevice(static_cast<std::int64_t>(settings.cameraDevice()));
    stored->setFrameRate(settings.frameRate());
    stored->setVideoBitRateSetting(static_cast<std::int64_t>(settings.videoBitRateSetting()));
    stored->setFileProcessType(static_cast<std::int64_t>(settings.fileProcessType()));
    stored->setAudioFormatSetting(static_cast<std::int64_t>(settings.audioFormatSetting()));
    stored->setAudioSampleRateSetting(static_cast<std::int64_t>(settings.audioSampleRateSetting()));
    stored->setStabilisationOn(settings.stabilisationOn());
    stored->setCameraOrientation(static_cast<std::int64_t>(settings.cameraOrientation()));
    stored->setFramingGridOn(settings.framingGridOn());
    stored->setQuickZoomStep1(settings.quickZoomStep1());
    stored->setQuickZoomStep2(settings.quickZoomStep2());
    stored->setLockExposureDurationToFrameRate(settings.lockExposureDurationToFrameRate());
    stored->setTimelapse(settings.timelapse());
    stored->setTimelapseSecondsPerFrame(settings.timelapseSecondsPerFrame());
    stored->setVideoCodecType(static_cast<std::int64_t>(settings.videoCodecType()));
    stored->setColorSpaceType(static_cast<std::int64_t>(settings.colorSpaceType()));

    // A setting still at what an unknown stored number was read as keeps
    // that number; one the user changed takes the new value.
    for (const auto& unknown : settings.unknownStoredValues()) {
        // Example: a stored cameraDevice of 9, if outside the known range, was read as WideAngle.
        // If the settings still hold WideAngle, the record gets 9 back. If the user picked another
        // camera, the comparison fails and the new choice stays.
        if (stored->value(unknown.property).toInteger() != unknown.readAs)
            continue;
        // A failed restore is logged and the loop carries on, leaving the value already set.
        if (auto kept = stored->setValue(unknown.property, Value(unknown.stored)); kept.isError())
            logStoreError(kept.error());
    }
    if (auto resolution = settings.resolution()) {
        // The first camera saved at a size keeps the row; later ones link to it.
        auto existing = store.objectForPrimaryKey<RealmNativeResolution>(Value(resolution->realmIdentifier()));
        // A matching row is linked and keeps its first deviceID. Otherwise a new, unstored row is
        // made, which createWithNativeResolution returns non-null here because resolution is
        // non-null in this branch.
        stored->setResolution(existing ? existing : RealmNativeResolution::createWithNativeResolution(resolution));
    }
    if (auto aspectRatio = settings.aspectRatio()) {
        stored->setAspectRatioIdentifier(static_cast<std::int64_t>(aspectRatio->identifier()));
        // Only a custom ratio links a stored RealmAspectRatio, found by its display name. Other
        // ratios are kept by identifier alone, and a custom ratio without a name gets no link.
        if (aspectRatio->identifier() == AspectRatioIdentifier::Custom) {
            if (auto name = aspectRatio->displayName())
                stored->setAspectRatio(store.objectForPrimaryKey<RealmAspectRatio>(Value(*name)));
        }
    }
    return stored;
}

namespace {

// A value this version does not know (left by a newer version, or damaged)
// reads as the setting's default; the stored row keeps it as it is.
template <typename E>
E knownOr(std::int64_t stored, E lowest, E highest, E fallback, const char* setting, StoredUserSettingsRow& row)
{
    // A range check against the enum's lowest and highest numbers. With a lowest of 0 and a
    // highest of 3, a stored 5 fails, and the fallback is returned and noted.
    if (stored >= static_cast<std::int64_t>(lowest) && stored <= static_cast<std::int64_t>(highest))
        return static_cast<E>(stored);
    BREADCRUMB("unknown stored %@ %@ read as the default", std::string(setting), static_cast<long long>(stored));
    // The note holds the setting's name, the number found, and the number it was read as.
    row.unknownValues.push_back({ setting, stored, static_cast<long long>(fallback) });
    return fallback;
}

}

StoredUserSettingsRow RealmUserSettings::row() const
{
    StoredUserSettingsRow row;
    row.isShortcut = isShortcut();
    row.name = name();
    row.identifier = identifier();
    row.cameraPosition = cameraPosition();
    // This range ends at None, so None is a known value. Only numbers outside WideAngle to None
    // fall back to WideAngle.
    row.cameraDevice = knownOr(
        cameraDevice(), CameraDevice::WideAngle, CameraDevice::None, CameraDevice::WideAngle, "cameraDevice", row);
    // A linked row is converted through its own row(). A missing link leaves the field unset.
    if (auto stored = resolution())
        row.resolution = stored->row();
    if (auto stored = aspectRatio())
        row.aspectRatio = stored->row();
    row.aspectRatioIdentifier = static_cast<long>(aspectRatioIdentifier());
    row.frameRate = frameRate();
    row.videoBitRateSetting = knownOr(videoBitRateSetting(), VideoBitRateSetting::Standard,
        VideoBitRateSetting::UltraHigh, VideoBitRateSetting::Standard, "videoBitRateSetting", row);
    // Here the fallback, ApplyAspectRatio, is the top of the range, not the bottom.
    row.fileProcessType = knownOr(fileProcessType(), FileProcessType::KeepFullFrame, FileProcessType::ApplyAspectRatio,
        FileProcessType::ApplyAspectRatio, "fileProcessType", row);
    row.audioFormatSetting = knownOr(audioFormatSetting(), AudioFormatSetting::AAC, AudioFormatSetting::LinearPCM,
        AudioFormatSetting::AAC, "audioFormatSetting", row);
    // This setting is cast with no range check, so an unknown number passes through as it is and
    // is not noted in unknownValues.
    row.audioSampleRateSetting = static_cast<AudioSampleRateSetting>(audioSampleRateSetting());
    row.cameraOrientation = knownOr(cameraOrientation(), CameraOrientation::Automatic, CameraOrientation::Right,
        CameraOrientation::Automatic, "cameraOrientation", row);
    row.stabilisationOn = stabilisationOn();
    row.framingGridOn = framingGridOn();
    row.quickZoomStep1 = quickZoomStep1();
    row.quickZoomStep2 = quickZoomStep2();
    row.lockExposureDurationToFrameRate = lockExposureDurationToFrameRate();
    row.timelapse = timelapse();
    row.timelapseSecondsPerFrame = timelapseSecondsPerFrame();
    row.videoCodecType = knownOr(videoCodecType(), VideoCodecType::Automatic, VideoCodecType::ProRes422,
        VideoCodecType::Automatic, "videoCodecType", row);
    row.colorSpaceType = knownOr(colorSpaceType(), ColorSpaceType::Automatic, ColorSpaceType::HLGBT2020,
        ColorSpaceType::Automatic, "colorSpaceType", row);
    return row;
}

std::shared_ptr<UserSettings> RealmUserSettings::userSettings() const
{
    // Each call builds a fresh UserSettings from a new row, so the unknown-value notes made by
    // row() go along with it.
    return UserSettings::createWithRealmUserSettings(row());
}
