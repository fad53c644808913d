/*
 * Keeps three settings objects: the current settings, the default settings and the edited
 * (updated) settings. It moves them between the store, the shared capture engine and the screens.
 * The current settings load lazily from the stored last-used row, or fall back to the defaults;
 * the edited settings are a lazy copy of the current ones. Each watched key change on the edited
 * settings queues a preset check on the serial saving queue, which names the stored preset they
 * equal or "Not saved". Applying copies the chosen settings into current, hands them to the
 * engine, writes back what the plan adjusted, stores them only when in sync, and logs an event on
 * the saving queue.
 */
#include "app/core/model/SettingsManager.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsCaptureEngine.h"
#include "app/core/model/SharedInstance.h"
#include "app/services/AnalyticsLogger.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/store/Store.h"
#include "platform/system/BundleInfo.h"
#include "platform/system/LauncherShortcuts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

// A float in the shortest text that reads back as the same float ("0.1", "30").
std::string floatText(float value)
{
    // Infinity and NaN are handed to Value::formatNumber, so only finite values take the
    // shortest-form path below.
    if (!std::isfinite(value))
        return Value::formatNumber(value);
    char buffer[64];
    // to_chars without a precision writes the shortest digits that read back exactly, for example
    // 1.5f gives "1.5"; 64 bytes holds any float written this way.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Looks a preset row up by its identifier, which is the primary key; the result is null when no
// row has it.
std::shared_ptr<RealmUserSettings> storedPreset(Store& store, const char* identifier)
{
    return store.objectForPrimaryKey<RealmUserSettings>(Value(identifier));
}

}

namespace {
SharedInstance<SettingsManager> s_installedManager;
}

// Unlike a manager made by sharedManager, one installed here is not also registered with
// SettingsManagerQueries.
void SettingsManager::setSharedManager(std::shared_ptr<SettingsManager> manager)
{
    s_installedManager.set(std::move(manager));
}

std::shared_ptr<SettingsManager> SettingsManager::sharedManager()
{
    // The first call without an installed manager builds and starts one, and also registers it as
    // the shared SettingsManagerQueries; later calls return that same manager.
    return s_installedManager.getOrMake([] {
        auto manager = create();
        SettingsManagerQueries::setShared(manager);
        return manager;
    });
}

std::shared_ptr<SettingsManager> SettingsManager::create()
{
    // The constructor is private, and start needs weak_from_this, which only works once a
    // shared_ptr owns the object, so creating and starting happen here together.
    auto manager = std::shared_ptr<SettingsManager>(new SettingsManager);
    manager->start();
    return manager;
}

SettingsManager::SettingsManager()
    : m_settingsSavingQueue(DispatchQueue::createSerial(BundleInfo::identifier() + ".settingsManagerQueue"))
{
}

SettingsManager::~SettingsManager()
{
    // Removes the notification observer added by start and the key observer on the edited
    // settings.
    m_purgeRegistration.remove();
    m_updatedSettingsObservation.remove();
}

void SettingsManager::start()
{
    // The observer captures only a weak pointer, so the notification center never keeps the
    // manager alive, and the callback does nothing once the manager is gone.
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    m_purgeRegistration = NotificationCenter::defaultCenter().addObserver(
        QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification, {}, [weak](const Notification&) {
            if (auto self = weak.lock())
                self->removeObservers();
        });
}

const std::vector<std::string>& SettingsManager::observedKeys()
{
    // Only changes to these keys queue a preset check; any other key the settings report is
    // ignored.
    static const std::vector<std::string> keys { "cameraDevice", "resolution", "frameRate", "aspectRatio",
        "videoBitRateSetting", "videoCodecType", "colorSpaceType", "audioFormatSetting", "audioSampleRateSetting",
        "framingGridOn", "cameraOrientation", "quickZoomStep1", "quickZoomStep2", "deviceFormat", "stabilisationOn",
        "fileProcessType", "timelapse" };
    return keys;
}

// The three settings.

std::shared_ptr<UserSettings> SettingsManager::currentSettings()
{
    // The lazy load runs under m_mutex, so threads that ask at the same time get the same object.
    std::lock_guard lock(m_mutex);
    if (auto settings = m_currentSettings.get())
        return settings;
    std::shared_ptr<UserSettings> settings;
    // The stored last-used row takes precedence; when the store can't be opened or holds no such
    // row, the settings fall through to the defaults below.
    if (auto store = RealmDatabase::defaultRealm(); !store.isError()) {
        if (auto row = storedPreset(*store.value(), QVMSettingsCurrentSettingsRealmIdentifier))
            settings = row->userSettings();
    }
    // Held as it is: until the first apply replaces it, the start-up's
    // completion of the default settings shows in the current settings too.
    if (!settings)
        settings = defaultSettingsLocked();
    m_currentSettings.setQuietly(settings);
    return settings;
}

void SettingsManager::setCurrentSettings(const std::shared_ptr<UserSettings>& settings)
{
    // Keeps a copy, so the caller's later edits don't reach the current settings; null clears
    // them, and the next currentSettings call loads again from the store.
    m_currentSettings.set(settings ? settings->copy() : nullptr);
}

std::shared_ptr<UserSettings> SettingsManager::defaultSettings()
{
    std::lock_guard lock(m_mutex);
    // The unlocked part is split out because currentSettings reaches it while already holding
    // m_mutex.
    return defaultSettingsLocked();
}

std::shared_ptr<UserSettings> SettingsManager::defaultSettingsLocked()
{
    // Made once and then kept; the first time, it also sets the shown preset name to "Default
    // settings".
    if (!m_defaultSettings) {
        m_defaultSettings = UserSettings::create();
        auto name = Strings::localized("Default settings");
        m_defaultSettings->setName(name);
        m_presetSettingName.setQuietly(name);
    }
    return m_defaultSettings;
}

std::shared_ptr<UserSettings> SettingsManager::updatedSettings()
{
    std::lock_guard lock(m_mutex);
    if (auto settings = m_updatedSettings.get())
        return settings;
    // The edited settings start as a copy of the current ones, so edits don't touch current until
    // applied; the new object gets its key observer at once.
    auto settings = currentSettings()->copy();
    m_updatedSettings.setQuietly(settings);
    addObserversToUpdatedSettings(settings);
    return settings;
}

void SettingsManager::setUpdatedSettings(const std::shared_ptr<UserSettings>& settings)
{
    // The caller's object is copied, so the manager never shares its edited settings with the
    // caller.
    auto copy = settings ? settings->copy() : nullptr;
    auto old = m_updatedSettings.get();
    m_updatedSettings.set(copy);
    // Only a new, non-null object gets an observer and a check; null clears the edited settings
    // without one. The check gets a copy of its own, because the edited settings may change while
    // the check waits on the queue.
    if (copy && copy != old) {
        addObserversToUpdatedSettings(copy);
        checkPreset(copy->copy());
    }
}

// Reads both slots without taking m_mutex and without lazy creation, and returns null when neither
// has been made.
std::shared_ptr<NativeResolution> SettingsManager::resolutionOfEditedOrCurrentSettings() const
{
    // Answers from what exists: making settings here could re-enter a settings
    // object that is in the middle of a change.
    if (auto edited = m_updatedSettings.get())
        return edited->resolution();
    if (auto current = m_currentSettings.get())
        return current->resolution();
    return nullptr;
}

// Observing the edited settings.

void SettingsManager::addObserversToUpdatedSettings(const std::shared_ptr<UserSettings>& settings)
{
    if (!settings)
        return;
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    std::weak_ptr<UserSettings> weakSettings = settings;
    // Runs on the changing thread, maybe with the settings' lock held: it
    // takes a copy there and leaves the check to the saving queue.
    auto token = settings->observeKeys([weak, weakSettings](const std::string& key) {
        // Keys are filtered before any pointer is locked, so unwatched changes cost only the list
        // lookup.
        const auto& keys = observedKeys();
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            return;
        auto self = weak.lock();
        auto edited = weakSettings.lock();
        // Either the manager or the settings may be gone by the time a change arrives; then no
        // check is queued.
        if (self && edited)
            self->checkPreset(edited->copy());
    });
    // The new token replaces the previous one under m_mutex, the same lock removeObservers uses to
    // take it out.
    std::lock_guard lock(m_mutex);
    m_updatedSettingsObservation = std::move(token);
}

void SettingsManager::removeObservers()
{
    // The token is moved out under the lock and removed after the lock is released, so the removal
    // runs without m_mutex held.
    ObserverToken token;
    {
        std::lock_guard lock(m_mutex);
        token = std::move(m_updatedSettingsObservation);
    }
    token.remove();
}

void SettingsManager::setPresetSettingName(const std::string& name)
{
    m_presetSettingName.set(name);
    // A check queued before the preset was stored may still end in "Not saved": set again behind it.
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    m_settingsSavingQueue->async([weak, name] {
        if (auto self = weak.lock())
            self->m_presetSettingName.set(name);
    });
}

void SettingsManager::checkUpdatedSettingsIsSameAsSavedPreset()
{
    // Queues the same check a key change would, on a copy of the edited settings; the edited
    // settings are made from current first if none exist.
    checkPreset(updatedSettings()->copy());
}

void SettingsManager::checkPreset(std::shared_ptr<UserSettings> edited)
{
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    // Runs on the serial saving queue, so checks end in the order they were queued, and the last
    // one decides the shown name.
    m_settingsSavingQueue->async([weak, edited = std::move(edited)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Stays "Not saved" when the store can't be opened or no stored preset equals the edited
        // settings.
        std::string name = Strings::localized("Not saved");
        if (auto store = RealmDatabase::defaultRealm(); !store.isError()) {
            for (const auto& row : store.value()->allObjects<RealmUserSettings>()) {
                // The last-used row is skipped, since matching it would show "Last used settings"
                // instead of the name of the preset the settings came from.
                if (row->identifier() == QVMSettingsCurrentSettingsRealmIdentifier)
                    continue;
                // The first equal row wins; a matching row without a name leaves "Not saved".
                if (edited->isEqual(row->row())) {
                    if (auto stored = row->name())
                        name = *stored;
                    break;
                }
            }
        }
        self->m_presetSettingName.set(name);
    });
}

// Start-up and applying.

void SettingsManager::createDefaultSettingsWithCamera(
    CameraDevice camera, UserSettings::Format deviceFormat, float frameRate, bool stabilisation)
{
    BREADCRUMB("creating default settings: \ncamera %ld \nformat %@ \nframe rate %1.0f \nstabilisation %@",
        static_cast<long>(camera), deviceFormat ? deviceFormat->description() : std::string("(null)"),
        static_cast<double>(frameRate), stabilisation ? "YES" : "NO");
    // Fills the shared default settings in place, so any holder of that object sees the camera,
    // format, frame rate and stabilisation.
    auto settings = defaultSettings();
    settings->setCameraDevice(camera);
    settings->setFrameRate(frameRate);
    settings->setDeviceFormat(deviceFormat);
    settings->setStabilisationOn(stabilisation);
    // Quick zoom steps are capped at the format's maximum zoom, so a step of 4 with a maximum of 3
    // becomes 3; without a format, the steps are left as they are.
    if (deviceFormat) {
        auto maximum = static_cast<float>(deviceFormat->videoMaxZoomFactor());
        settings->setQuickZoomStep1(std::min(settings->quickZoomStep1(), maximum));
        settings->setQuickZoomStep2(std::min(settings->quickZoomStep2(), maximum));
    }

    // The stored default preset is written once, at the first launch; later
    // launches take only its shortcut flag.
    std::optional<bool> storedFlag;
    if (auto store = RealmDatabase::defaultRealm(); !store.isError()) {
        if (auto row = storedPreset(*store.value(), QVMSettingsDefaultSettingsRealmIdentifier))
            storedFlag = row->isShortcut();
    }
    if (storedFlag) {
        settings->setIsShortcut(*storedFlag);
        return;
    }
    // On the first launch the default preset is a shortcut, unless a row written in the meantime
    // says otherwise.
    settings->setIsShortcut(true);
    // The write's result is dropped; if the write fails, the settings still carry isShortcut true,
    // and since no row exists, a later launch writes again.
    static_cast<void>(RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        // Another thread may have stored it since the look-up above.
        if (auto row = storedPreset(store, QVMSettingsDefaultSettingsRealmIdentifier)) {
            settings->setIsShortcut(row->isShortcut());
            return {};
        }
        // Made inside the transaction so that its linked resolution and ratio rows are looked up
        // and created within it.
        auto stored = RealmUserSettings::createWithUserSettings(*settings, store);
        if (stored.isError())
            return stored.error();
        // The default row gets its own localized name and the default identifier, which the
        // look-up above keys on.
        stored.value()->setName(Strings::localized("Default settings"));
        stored.value()->setIdentifier(std::string(QVMSettingsDefaultSettingsRealmIdentifier));
        return store.addObject(stored.value());
    }));
}

void SettingsManager::applyUserSettingsWithIdentifier(const SettingsSelection& selection, Completion completion)
{
    std::shared_ptr<UserSettings> settings;
    // Current and Default use the objects held in memory; Stored reads the row whose primary key
    // is the selection's identifier.
    switch (selection.kind) {
    case SettingsSelection::Kind::Current:
        settings = currentSettings();
        break;
    case SettingsSelection::Kind::Default:
        settings = defaultSettings();
        break;
    case SettingsSelection::Kind::Stored:
        if (auto store = RealmDatabase::defaultRealm(); !store.isError()) {
            if (auto row = store.value()->objectForPrimaryKey<RealmUserSettings>(Value(selection.identifier)))
                settings = row->userSettings();
        }
        break;
    }
    // An unknown identifier or a store that can't be opened changes nothing, but the completion
    // still runs once.
    if (!settings) {
        if (completion)
            completion();
        return;
    }
    // The current settings become a copy of the chosen ones, so applying never edits the preset's
    // own object.
    setCurrentSettings(settings);
    applyCurrentSettingsWithCompletion(std::move(completion));
}

void SettingsManager::applyCurrentSettingsWithCompletion(Completion completion)
{
    auto settings = currentSettings();
    // With no engine registered, nothing is applied, adjusted or stored; the completion still
    // runs.
    auto engine = SettingsCaptureEngine::shared();
    if (!engine) {
        if (completion)
            completion();
        return;
    }
    // The engine's completion holds the manager weakly, so a manager that is gone only runs the
    // caller's completion. The adjustments are written onto the same current-settings object
    // captured here.
    engine->validateAndApply(
        settings, [weak = weakFrom(this), settings, completion = std::move(completion)](const CapturePlan& applied) {
            if (auto self = weak.lock())
                self->didApplyCurrentSettings(settings, applied, completion);
            else if (completion)
                completion();
        });
}

void SettingsManager::didApplyCurrentSettings(
    const std::shared_ptr<UserSettings>& settings, const CapturePlan& applied, const Completion& completion)
{
    // Only what the plan changed is written back; the settings are stored
    // when the camera ended where the plan said.
    bool inSync = true;
    // inSync turns false only for adjustments made at the device stage; a stabilisation adjustment
    // at any stage blocks the save on its own.
    bool stabilisationInSync = true;
    for (const auto& adjustment : applied.adjustments) {
        BREADCRUMB("settings adjusted: %@", adjustment.note);
        // Adjustments from other stages are still written back into the settings, but they leave
        // inSync true.
        bool device = adjustment.stage == CapturePlan::Stage::Device;
        switch (adjustment.field) {
        case CapturePlan::Field::Camera:
            BREADCRUMB("current setting camera %li out of sync: %li", static_cast<long>(settings->cameraDevice()),
                static_cast<long>(applied.camera));
            settings->setCameraDevice(applied.camera);
            inSync = inSync && !device;
            break;
        case CapturePlan::Field::DeviceFormat: {
            auto describe = [](const UserSettings::Format& format) {
                return format ? format->description() : std::string("(null)");
            };
            BREADCRUMB("current setting device format %@ out of sync: %@", describe(settings->deviceFormat()),
                describe(applied.deviceFormat));
            settings->setDeviceFormat(applied.deviceFormat);
            inSync = inSync && !device;
            break;
        }
        case CapturePlan::Field::FrameRate:
            BREADCRUMB("current setting frame rate %1.0f out of sync: %1.0f", settings->frameRate(),
                applied.framesPerSecond());
            // In timelapse the frame-rate setter takes seconds per frame; the
            // capture rate is fixed, so the user's rate is left alone.
            if (!settings->timelapse())
                settings->setFrameRate(applied.framesPerSecond());
            inSync = inSync && !device;
            break;
        case CapturePlan::Field::ColorSpace:
        case CapturePlan::Field::Codec:
            // The choice stays for a format that has it; the screens show what
            // this one records instead (the settings' actual colour space and codec).
            break;
        case CapturePlan::Field::Stabilisation:
            BREADCRUMB("current setting stabilisation %@ out of sync", settings->stabilisationOn() ? "ON" : "OFF");
            settings->setStabilisationOn(applied.stabilisation);
            stabilisationInSync = false;
            break;
        }
    }
    if (!applied.isValid())
        BREADCRUMB("settings not applied: %@", applied.error ? applied.error->description() : std::string());
    bool saved = false;
    // The settings are stored only when the plan is valid, nothing changed at the device stage and
    // stabilisation was untouched. For example, a camera swapped at the device stage writes the
    // new camera into the settings but stores nothing.
    if (applied.isValid() && inSync && stabilisationInSync) {
        saveCurrentSettings();
        saved = true;
    }
    // The caller's completion runs before the analytics copy is made and queued.
    if (completion)
        completion();
    // Copied so that later edits to the current settings don't change what is logged on the queue.
    auto copy = settings->copy();
    // The event names what the camera was set up to record, as the plan chose
    // it, not what the settings would be worked out to later on the queue.
    std::optional<VideoCodecType> recorded;
    // An invalid plan or an automatic codec records nothing, so the event keeps the actual codec
    // worked out from the settings.
    if (applied.isValid() && applied.codec != VideoCodecType::Automatic)
        recorded = applied.codec;
    // The logged "settings in sync" value is whether the settings were stored, not only the inSync
    // flag.
    m_settingsSavingQueue->async(bindWeak(weakFrom(this),
        [copy, saved, recorded](SettingsManager& self) { self.logSettingsChange(copy, saved, recorded); }));
}

void SettingsManager::applyUpdatedSettings()
{
    // Posted first so that the edited settings' key observer is removed before they become
    // current.
    NotificationCenter::defaultCenter().post(QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification);
    // Edited settings that were never made are the current settings unchanged.
    auto edited = m_updatedSettings.get();
    setCurrentSettings(edited ? edited : currentSettings());
    // Cleared so that the next updatedSettings call makes a fresh copy of the new current
    // settings.
    m_updatedSettings.setQuietly(nullptr);
    // No completion is passed, so callers of this method learn nothing of when the apply ends.
    applyCurrentSettingsWithCompletion(nullptr);
}

void SettingsManager::changeUpdatedSettingsToUserSettings(const std::shared_ptr<UserSettings>& settings)
{
    // Null, or the object that is already the edited settings, does nothing.
    if (!settings || settings == m_updatedSettings.get())
        return;
    auto engine = SettingsCaptureEngine::shared();
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    // Runs after the camera switch, or at once without an engine. It takes the engine's real
    // camera over the preset's and puts it into current settings too. It then installs the preset
    // as the edited settings.
    auto switched = [weak, settings, engine] {
        auto self = weak.lock();
        if (!self)
            return;
        if (engine) {
            auto actual = engine->currentCamera();
            if (actual != settings->cameraDevice()) {
                BREADCRUMB("preset setting camera %li out of sync: %li", static_cast<long>(settings->cameraDevice()),
                    static_cast<long>(actual));
                settings->setCameraDevice(actual);
            }
        }
        self->currentSettings()->setCameraDevice(settings->cameraDevice());
        auto resolution = settings->resolution();
        // A resolution created from a stored row is replaced by what
        // nativeResolutionFromPlaceholder returns; when that returns null, the stored one stays.
        if (resolution && resolution->createdFromRealm()) {
            if (auto catalogued = resolution->nativeResolutionFromPlaceholder())
                settings->setResolution(catalogued);
        }
        // Drops the old edited settings' observer; setUpdatedSettings then keeps a copy of the
        // preset, observes it and queues a preset check.
        NotificationCenter::defaultCenter().post(QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification);
        self->setUpdatedSettings(settings);
    };
    if (engine)
        engine->changeToCamera(settings->cameraDevice(), std::move(switched));
    else
        switched();
}

void SettingsManager::setCamera(CameraDevice camera, Completion completion)
{
    auto engine = SettingsCaptureEngine::shared();
    std::weak_ptr<SettingsManager> weak = weak_from_this();
    // The camera the engine reports afterwards is written into both current and edited settings,
    // even when it differs from the one asked for; the completion runs even if the manager is
    // gone.
    auto switched = [weak, camera, engine, completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            auto actual = engine ? engine->currentCamera() : camera;
            if (actual != camera) {
                BREADCRUMB(
                    "preset setting camera %li out of sync: %li", static_cast<long>(camera), static_cast<long>(actual));
            }
            self->currentSettings()->setCameraDevice(actual);
            // updatedSettings makes the edited settings if they don't exist yet, so this call can
            // start their observation too.
            self->updatedSettings()->setCameraDevice(actual);
        }
        if (completion)
            completion();
    };
    if (engine)
        engine->changeToCamera(camera, std::move(switched));
    else
        switched();
}

// Storing.

void SettingsManager::saveCurrentSettings()
{
    // Copied so the queued write stores the settings as they are now; settings that fail
    // validateSettings are never stored.
    auto copy = currentSettings()->copy();
    if (!copy->validateSettings())
        return;
    // A failed write has left its breadcrumb; the next apply in sync stores again.
    m_settingsSavingQueue->async([copy] { static_cast<void>(storeAsLastUsedSettings(*copy)); });
}

ErrorOr<void> SettingsManager::storeAsLastUsedSettings(const UserSettings& settings)
{
    // The replacement happens in one write: the old last-used row is deleted and a new one is
    // added, keeping the old row's shortcut flag, or true when there was no row.
    return RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        auto old = storedPreset(store, QVMSettingsCurrentSettingsRealmIdentifier);
        bool isShortcut = old ? old->isShortcut() : true;
        if (old) {
            // A failed delete ends the transaction with that error, and no new row is added.
            if (auto deleted = store.deleteObject(old); deleted.isError())
                return deleted;
        }
        auto stored = RealmUserSettings::createWithUserSettings(settings, store);
        if (stored.isError())
            return stored.error();
        stored.value()->setName(Strings::localized("Last used settings"));
        stored.value()->setIdentifier(std::string(QVMSettingsCurrentSettingsRealmIdentifier));
        stored.value()->setIsShortcut(isShortcut);
        return store.addObject(stored.value());
    });
}

void SettingsManager::applyUpdatedSettingsAtEnding()
{
    auto edited = m_updatedSettings.get();
    // With no edited settings there is nothing to store, and the current settings stay as they
    // are.
    if (!edited)
        return;
    NotificationCenter::defaultCenter().post(QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification);
    setCurrentSettings(edited);
    m_updatedSettings.setQuietly(nullptr);
    // The camera is stopping and the queues have had their last work: the
    // settings the screen showed are stored here and now, as an apply that
    // came back in sync would have stored them.
    auto copy = currentSettings()->copy();
    if (copy->validateSettings())
        static_cast<void>(storeAsLastUsedSettings(*copy));
}

void SettingsManager::updateApplicationShortcutItems()
{
    // Rebuilds the whole shortcut list from the rows whose isShortcut is true; a store that can't
    // be opened leaves the published list unchanged.
    auto store = RealmDatabase::defaultRealm();
    if (store.isError())
        return;
    std::vector<ShortcutItem> items;
    for (const auto& preset : store.value()->objectsWhere<RealmUserSettings>("isShortcut", Value(true))) {
        ShortcutItem item;
        item.type = QVMShortcutTypePreset;
        // A row without a name or identifier gives an empty title or an empty preset identifier.
        item.localizedTitle = preset->name().value_or("");
        item.userInfo = ValueDictionary { { QVMShortcutInfoPresetIdentifierKey, preset->identifier().value_or("") } };
        items.push_back(std::move(item));
    }
    // A failed publish leaves only a breadcrumb.
    if (auto published = LauncherShortcuts::shared().setShortcutItems(std::move(items)); published.isError())
        BREADCRUMB("shortcut items error %@", published.error().description());
}

// Analytics.

void SettingsManager::logSettingsChange(
    const std::shared_ptr<UserSettings>& settings, bool inSync, std::optional<VideoCodecType> recordedCodec)
{
    auto parameters = analyticsDictionaryForSettings(*settings);
    // The codec the plan recorded, when given, replaces the actual codec worked out from the
    // settings.
    if (recordedCodec)
        parameters["actual video codec"] = UserSettings::nameForCodec(*recordedCodec);
    parameters["settings in sync"] = yesNo(inSync);
    AnalyticsLogger::logEventWithName("settings applied", parameters);
}

ValueDictionary SettingsManager::analyticsDictionaryForCurrentSettings()
{
    return analyticsDictionaryForSettings(*currentSettings());
}

ValueDictionary SettingsManager::analyticsDictionaryForSettings(const UserSettings& settings)
{
    auto resolution = settings.resolution();
    auto aspectRatio = settings.aspectRatio();
    // A missing resolution logs "null"; a missing aspect ratio logs "native", and a ratio without
    // a display name logs "null".
    return {
        { "resolution", resolution ? resolution->realmIdentifier() : std::string("null") },
        { "aspect ratio name", aspectRatio ? aspectRatio->displayName().value_or("null") : std::string("native") },
        { "bit rate", settings.bitRateDisplayNameAnalytics() },
        { "frame rate", Value::formatNumber(settings.frameRate()) },
        { "timelapse on", yesNo(settings.timelapse()) },
        { "timelapse rate", floatText(settings.timelapseSecondsPerFrame()) },
        { "audio format", settings.audioFormatDisplayName() },
        { "sample rate", floatText(settings.audioSampleRate()) },
        { "camera", settings.cameraDisplayValueAnalytics() },
        { "orientation", settings.orientationDisplayValueAnalytics() },
        { "frame guide", yesNo(settings.framingGridOn()) },
        { "quick 1", floatText(settings.quickZoomStep1()) },
        { "quick 2", floatText(settings.quickZoomStep2()) },
        { "stabilization", yesNo(settings.stabilisationOn()) },
        { "limit shutter speed", yesNo(settings.lockExposureDurationToFrameRate()) },
        { "video codec", UserSettings::nameForCodec(settings.videoCodecType()) },
        { "color space", UserSettings::nameForColorSpace(settings.colorSpaceType()) },
        { "actual video codec", UserSettings::nameForCodec(settings.actualVideoCodecType()) },
        { "actual color space", UserSettings::nameForColorSpace(settings.actualColorSpaceType()) },
    };
}
