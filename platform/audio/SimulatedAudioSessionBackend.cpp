/*
 * Models an audio session in memory, with all of its state guarded by m_mutex. That state is a
 * list of plugged devices, each with optional input and output port types, data sources and
 * per-source preferred polar patterns, plus category, options, mode, activation, permission, gain
 * and volume. routeLocked recomputes the route from this state on every read. Each setter that can
 * move the route compares a text signature before and after, and notifies only on a difference.
 * Listener callbacks are copied under the lock and called after releasing it. Returned
 * descriptions hold a weak reference and route their setters back here.
 */
#include "platform/audio/SimulatedAudioSessionBackend.h"

#include <algorithm>
#include <cmath>

namespace {

using Pattern = AudioSessionPolarPattern;
using Orientation = AudioSessionOrientation;

Error portUnavailable(const std::string& what)
{
    return Error(AudioErrorDomain, AudioErrorPortUnavailable, what);
}

// Only these two categories put an input in the route; currentInputLocked returns none for every
// other category.
bool categoryRecords(AudioSessionCategory category)
{
    return category == AudioSessionCategory::Record || category == AudioSessionCategory::PlayAndRecord;
}

}

using Device = SimulatedAudioSessionBackend::Device;

// Sources have IDs 1 to 3. Bottom lists only Omnidirectional, so no other preferred pattern is
// accepted for it, while Front and Back list all three. With no preferences the port selects
// source 1, and each source selects its first listed pattern.
Device Device::builtInMicrophone()
{
    return { "BuiltInMicrophone", "Built-In Microphone", AudioSessionPortType::BuiltInMic, std::nullopt,
        {
            { 1, "Bottom", Orientation::Bottom, { Pattern::Omnidirectional } },
            { 2, "Front", Orientation::Front, { Pattern::Omnidirectional, Pattern::Cardioid, Pattern::Subcardioid } },
            { 3, "Back", Orientation::Back, { Pattern::Omnidirectional, Pattern::Cardioid, Pattern::Subcardioid } },
        },
        true };
}

Device Device::builtInReceiver()
{
    return { "BuiltInReceiver", "Receiver", std::nullopt, AudioSessionPortType::BuiltInReceiver, {}, false };
}

Device Device::builtInSpeaker()
{
    return { "BuiltInSpeaker", "Speaker", std::nullopt, AudioSessionPortType::BuiltInSpeaker, {}, false };
}

Device Device::wiredHeadset()
{
    // One UID serves both an input and an output port, so plugging or unplugging it changes both
    // directions at once.
    return { "WiredHeadset", "Headset", AudioSessionPortType::HeadsetMic, AudioSessionPortType::Headphones, {}, true };
}

Device Device::headphones()
{
    return { "Headphones", "Headphones", std::nullopt, AudioSessionPortType::Headphones, {}, false };
}

Device Device::lineIn()
{
    return { "LineIn", "Line In", AudioSessionPortType::LineIn, std::nullopt, {}, true };
}

Device Device::bluetoothHeadset()
{
    return { "BluetoothHeadset", "Bluetooth Headset", AudioSessionPortType::BluetoothHFP,
        AudioSessionPortType::BluetoothHFP, {}, false };
}

Device Device::usbAudioInterface()
{
    return { "USBAudioInterface", "USB Audio Interface", AudioSessionPortType::USBAudio, AudioSessionPortType::USBAudio,
        {}, false };
}

Device Device::carAudio()
{
    return { "CarAudio", "Car Audio", AudioSessionPortType::CarAudio, AudioSessionPortType::CarAudio, {}, false };
}

std::shared_ptr<SimulatedAudioSessionBackend> SimulatedAudioSessionBackend::create()
{
    // Built-ins get serials in this order, so the microphone has the lowest. The default output is
    // the receiver under PlayAndRecord without DefaultToSpeaker, and the speaker otherwise.
    return create({ Device::builtInMicrophone(), Device::builtInReceiver(), Device::builtInSpeaker() });
}

// Built-ins are marked builtIn, so unplug refuses them and currentOutputLocked picks them only
// when no external output is plugged. No route-change notice is sent for them.
std::shared_ptr<SimulatedAudioSessionBackend> SimulatedAudioSessionBackend::create(std::vector<Device> builtInDevices)
{
    // Must be owned by a shared_ptr, because weakSelf relies on weak_from_this.
    auto backend = std::shared_ptr<SimulatedAudioSessionBackend>(new SimulatedAudioSessionBackend);
    for (auto& device : builtInDevices) {
        PluggedDevice plugged;
        plugged.device = std::move(device);
        plugged.serial = backend->m_nextSerial++;
        plugged.builtIn = true;
        backend->m_devices.push_back(std::move(plugged));
    }
    return backend;
}

ErrorOr<void> SimulatedAudioSessionBackend::plug(Device device)
{
    {
        std::lock_guard lock(m_mutex);
        // The UID is the key for every later lookup, and a device with neither port type would
        // appear in no list.
        if (device.UID.empty() || (!device.inputType && !device.outputType))
            return Error(AudioErrorDomain, AudioErrorInvalidValue, "A device needs a UID and at least one port.");
        if (findLocked(device.UID))
            return Error(AudioErrorDomain, AudioErrorInvalidValue, "\"" + device.UID + "\" is already plugged in.");
        // Plugging clears the preference for each direction the device serves. The new device can
        // then take over: with no preference, currentInputLocked picks the highest serial and
        // currentOutputLocked picks the newest external output.
        if (device.inputType)
            m_preferredInputUID.reset();
        if (device.outputType)
            m_preferredOutputUID.reset();
        PluggedDevice plugged;
        plugged.device = std::move(device);
        plugged.serial = m_nextSerial++;
        m_devices.push_back(std::move(plugged));
    }
    // Sent even when the route does not move, for example when plugging a line-in while the
    // category is Playback.
    notifyRouteChange(AudioSessionRouteChangeReason::NewDeviceAvailable);
    return {};
}

ErrorOr<void> SimulatedAudioSessionBackend::unplug(const std::string& UID)
{
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(UID);
        if (!device)
            return portUnavailable("\"" + UID + "\" is not plugged in.");
        // Built-ins cannot be removed, so a route always keeps its built-in fallbacks.
        if (device->builtIn)
            return Error(AudioErrorDomain, AudioErrorInvalidValue, "\"" + UID + "\" is built in.");
        // Dropping preferences that name the leaving device lets the route fall back to the newest
        // remaining one.
        if (m_preferredInputUID == UID)
            m_preferredInputUID.reset();
        if (m_preferredOutputUID == UID)
            m_preferredOutputUID.reset();
        // findLocked above found a device with this UID, so erase_if removes at least one entry.
        std::erase_if(m_devices, [&](const PluggedDevice& d) { return d.device.UID == UID; });
    }
    notifyRouteChange(AudioSessionRouteChangeReason::OldDeviceUnavailable);
    return {};
}

ErrorOr<void> SimulatedAudioSessionBackend::setOutputVolume(float volume)
{
    // NaN is refused because std::clamp would pass it through unchanged. Any other value is
    // clamped, so 1.5 becomes 1 and -2 becomes 0.
    if (std::isnan(volume))
        return Error(AudioErrorDomain, AudioErrorInvalidValue, "The output volume must be a number.");
    volume = std::clamp(volume, 0.0f, 1.0f);
    std::function<void(float)> callback;
    {
        std::lock_guard lock(m_mutex);
        m_outputVolume = volume;
        // The callback receives the clamped value and fires even when the volume did not change.
        callback = m_listener.outputVolumeDidChange;
    }
    if (callback)
        callback(volume);
    return {};
}

// Sets the stored state directly. requestRecordPermission uses the configured answer only while
// this state is Undetermined.
void SimulatedAudioSessionBackend::setRecordPermission(AudioSessionRecordPermission permission)
{
    std::lock_guard lock(m_mutex);
    m_recordPermission = permission;
}

void SimulatedAudioSessionBackend::setRecordPermissionAnswer(bool granted)
{
    std::lock_guard lock(m_mutex);
    m_recordPermissionAnswer = granted;
}

// A stored error makes every activation fail with it until nullopt clears it.
void SimulatedAudioSessionBackend::setActivationError(std::optional<Error> error)
{
    std::lock_guard lock(m_mutex);
    m_activationError = std::move(error);
}

void SimulatedAudioSessionBackend::setListener(Listener listener)
{
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

ErrorOr<void> SimulatedAudioSessionBackend::setCategory(AudioSessionCategory category, unsigned options)
{
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        // Only a real change of category or options posts CategoryChange; setting the same pair
        // again is silent.
        changed = category != m_category || options != m_categoryOptions;
        m_category = category;
        m_categoryOptions = options;
    }
    if (changed)
        notifyRouteChange(AudioSessionRouteChangeReason::CategoryChange);
    return {};
}

AudioSessionCategory SimulatedAudioSessionBackend::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

unsigned SimulatedAudioSessionBackend::categoryOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_categoryOptions;
}

// Changing the mode sends no route-change notice.
ErrorOr<void> SimulatedAudioSessionBackend::setMode(AudioSessionMode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    return {};
}

AudioSessionMode SimulatedAudioSessionBackend::mode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

ErrorOr<void> SimulatedAudioSessionBackend::setActive(bool active)
{
    std::lock_guard lock(m_mutex);
    // A failed activation leaves m_active as it was. Deactivation ignores the stored error and
    // always succeeds.
    if (active && m_activationError)
        return *m_activationError;
    m_active = active;
    return {};
}

bool SimulatedAudioSessionBackend::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

AudioSessionRecordPermission SimulatedAudioSessionBackend::recordPermission() const
{
    std::lock_guard lock(m_mutex);
    return m_recordPermission;
}

void SimulatedAudioSessionBackend::requestRecordPermission(std::function<void(bool granted)> completion)
{
    bool granted;
    {
        std::lock_guard lock(m_mutex);
        // Only the first request decides, turning Undetermined into Granted or Denied from the
        // configured answer. Later requests report the stored state, so after a grant a false
        // answer still reports true.
        if (m_recordPermission == AudioSessionRecordPermission::Undetermined)
            m_recordPermission = m_recordPermissionAnswer ? AudioSessionRecordPermission::Granted
                                                          : AudioSessionRecordPermission::Denied;
        granted = m_recordPermission == AudioSessionRecordPermission::Granted;
    }
    // The completion runs synchronously on the caller's thread, after the lock is released.
    if (completion)
        completion(granted);
}

AudioSessionRouteDescription SimulatedAudioSessionBackend::currentRoute() const
{
    std::lock_guard lock(m_mutex);
    return routeLocked();
}

std::vector<AudioSessionPortDescription> SimulatedAudioSessionBackend::availableInputs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioSessionPortDescription> inputs;
    // Lists every device with an input, whatever the category, unlike the route, which has no
    // input unless the category records.
    for (auto& device : m_devices) {
        if (device.device.inputType)
            inputs.push_back(inputPortLocked(device));
    }
    return inputs;
}

std::optional<AudioSessionPortDescription> SimulatedAudioSessionBackend::preferredInput() const
{
    std::lock_guard lock(m_mutex);
    // Returns the preferred port even while the category keeps it out of the route.
    if (!m_preferredInputUID)
        return std::nullopt;
    for (auto& device : m_devices) {
        if (device.device.UID == *m_preferredInputUID)
            return inputPortLocked(device);
    }
    return std::nullopt;
}

ErrorOr<void> SimulatedAudioSessionBackend::setPreferredInput(const std::optional<std::string>& portUID)
{
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        // nullopt clears the preference and is always accepted. A UID must name a plugged device
        // that has an input.
        if (portUID) {
            auto* device = findLocked(*portUID);
            if (!device || !device->device.inputType)
                return portUnavailable("No input \"" + *portUID + "\" is available.");
        }
        // The preference may not move the route, for example when preferring the input that is
        // already newest, or any input under Playback. In that case no notice is sent, though the
        // preference is kept.
        auto before = routeSignatureLocked();
        m_preferredInputUID = portUID;
        changed = routeSignatureLocked() != before;
    }
    if (changed)
        notifyRouteChange(AudioSessionRouteChangeReason::RouteConfigurationChange);
    return {};
}

ErrorOr<void> SimulatedAudioSessionBackend::setPreferredDataSource(
    const std::string& portUID, std::optional<std::int64_t> dataSourceID)
{
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(portUID);
        if (!device || !device->device.inputType)
            return portUnavailable("No input \"" + portUID + "\" is available.");
        // nullopt clears the preference, so selection returns to the first listed source. An ID
        // must exist on this device, so a device without sources accepts only nullopt.
        if (dataSourceID
            && std::none_of(device->device.dataSources.begin(), device->device.dataSources.end(),
                [&](const DataSource& s) { return s.dataSourceID == *dataSourceID; }))
            return portUnavailable(
                "\"" + device->device.name + "\" has no data source " + std::to_string(*dataSourceID) + ".");
        auto before = routeSignatureLocked();
        device->preferredDataSourceID = dataSourceID;
        // When this device is not the current input, the signature is unchanged and no notice is
        // sent, but the preference still shapes later descriptions.
        changed = routeSignatureLocked() != before;
    }
    if (changed)
        notifyRouteChange(AudioSessionRouteChangeReason::RouteConfigurationChange);
    return {};
}

ErrorOr<void> SimulatedAudioSessionBackend::setPreferredPolarPattern(
    const std::string& portUID, std::int64_t dataSourceID, std::optional<AudioSessionPolarPattern> pattern)
{
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(portUID);
        if (!device || !device->device.inputType)
            return portUnavailable("No input \"" + portUID + "\" is available.");
        auto& sources = device->device.dataSources;
        auto source = std::find_if(
            sources.begin(), sources.end(), [&](const DataSource& s) { return s.dataSourceID == dataSourceID; });
        if (source == sources.end())
            return portUnavailable(
                "\"" + device->device.name + "\" has no data source " + std::to_string(dataSourceID) + ".");
        // The pattern must be one the source lists; for example, Cardioid on the built-in
        // microphone's Bottom source fails.
        if (pattern
            && std::find(source->polarPatterns.begin(), source->polarPatterns.end(), *pattern)
                == source->polarPatterns.end())
            return portUnavailable(
                "\"" + source->name + "\" does not support the " + polarPatternName(*pattern) + " pattern.");
        auto before = routeSignatureLocked();
        auto& preferred = device->preferredPatterns;
        // Keeps at most one entry per source: the old entry is removed first, and nullopt only
        // removes, so the source falls back to its first listed pattern.
        std::erase_if(preferred, [&](const auto& entry) { return entry.first == dataSourceID; });
        if (pattern)
            preferred.emplace_back(dataSourceID, *pattern);
        changed = routeSignatureLocked() != before;
    }
    if (changed)
        notifyRouteChange(AudioSessionRouteChangeReason::RouteConfigurationChange);
    return {};
}

std::vector<AudioSessionPortDescription> SimulatedAudioSessionBackend::availableOutputs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioSessionPortDescription> outputs;
    // Record has no outputs, matching currentOutputLocked.
    if (m_category == AudioSessionCategory::Record)
        return outputs;
    for (auto& device : m_devices) {
        if (device.device.outputType)
            outputs.push_back(outputPortLocked(device));
    }
    return outputs;
}

ErrorOr<void> SimulatedAudioSessionBackend::setPreferredOutput(const std::optional<std::string>& portUID)
{
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        // Same rules as setPreferredInput, checked against the output port type.
        if (portUID) {
            auto* device = findLocked(*portUID);
            if (!device || !device->device.outputType)
                return portUnavailable("No output \"" + *portUID + "\" is available.");
        }
        auto before = routeSignatureLocked();
        m_preferredOutputUID = portUID;
        changed = routeSignatureLocked() != before;
    }
    if (changed)
        notifyRouteChange(AudioSessionRouteChangeReason::RouteConfigurationChange);
    return {};
}

bool SimulatedAudioSessionBackend::isInputGainSettable() const
{
    std::lock_guard lock(m_mutex);
    // Follows the current input, so gain is never settable while the category does not record.
    auto* input = currentInputLocked();
    return input && input->device.inputGainSettable;
}

float SimulatedAudioSessionBackend::inputGain() const
{
    std::lock_guard lock(m_mutex);
    return m_inputGain;
}

ErrorOr<void> SimulatedAudioSessionBackend::setInputGain(float gain)
{
    std::function<void(float)> callback;
    {
        std::lock_guard lock(m_mutex);
        auto* input = currentInputLocked();
        if (!input || !input->device.inputGainSettable)
            return Error(AudioErrorDomain, AudioErrorGainNotSettable, "The input gain of this input cannot be set.");
        // Written negated so that NaN also fails. Unlike the volume, an out-of-range gain is
        // refused rather than clamped.
        if (!(gain >= 0.0f && gain <= 1.0f))
            return Error(AudioErrorDomain, AudioErrorInvalidValue, "The input gain must lie between 0 and 1.");
        // A single gain is kept for the session, not per device, so it carries over when the input
        // changes.
        m_inputGain = gain;
        callback = m_listener.inputGainDidChange;
    }
    if (callback)
        callback(gain);
    return {};
}

float SimulatedAudioSessionBackend::outputVolume() const
{
    std::lock_guard lock(m_mutex);
    return m_outputVolume;
}

// Returns a pointer into m_devices, valid only until plug or unplug changes the vector.
SimulatedAudioSessionBackend::PluggedDevice* SimulatedAudioSessionBackend::findLocked(const std::string& UID)
{
    for (auto& device : m_devices) {
        if (device.device.UID == UID)
            return &device;
    }
    return nullptr;
}

const SimulatedAudioSessionBackend::PluggedDevice* SimulatedAudioSessionBackend::currentInputLocked() const
{
    // The order is: no input unless the category records; then the preferred input if it is
    // plugged with an input; then the input with the highest serial. For example, with the
    // built-in mic plus a plugged headset, the headset wins.
    if (!categoryRecords(m_category))
        return nullptr;
    const PluggedDevice* newest = nullptr;
    for (auto& device : m_devices) {
        if (!device.device.inputType)
            continue;
        if (m_preferredInputUID == device.device.UID)
            return &device;
        if (!newest || device.serial > newest->serial)
            newest = &device;
    }
    return newest;
}

const SimulatedAudioSessionBackend::PluggedDevice* SimulatedAudioSessionBackend::currentOutputLocked() const
{
    // The order is: the preferred output; then the newest non-built-in output; then the receiver
    // or speaker chosen by category and options; then the first output listed.
    if (m_category == AudioSessionCategory::Record)
        return nullptr;
    if (m_preferredOutputUID) {
        for (auto& device : m_devices) {
            if (device.device.UID == *m_preferredOutputUID && device.device.outputType)
                return &device;
        }
    }
    const PluggedDevice* external = nullptr;
    for (auto& device : m_devices) {
        if (device.device.outputType && !device.builtIn && (!external || device.serial > external->serial))
            external = &device;
    }
    if (external)
        return external;
    // Under PlayAndRecord, options 0 route to the receiver, while options 1 | 8 include
    // DefaultToSpeaker and route to the speaker. Every other category routes to the speaker.
    bool toReceiver = m_category == AudioSessionCategory::PlayAndRecord
        && !(m_categoryOptions & AudioSessionCategoryOptionDefaultToSpeaker);
    auto wanted = toReceiver ? AudioSessionPortType::BuiltInReceiver : AudioSessionPortType::BuiltInSpeaker;
    const PluggedDevice* fallback = nullptr;
    for (auto& device : m_devices) {
        if (device.device.outputType == wanted)
            return &device;
        // Every output left at this point is built in, so the fallback is the first built-in
        // output in list order.
        if (device.device.outputType && !fallback)
            fallback = &device;
    }
    return fallback;
}

// If the backend is not owned by a shared_ptr, the lock yields null, and every description's
// setter then reports the session as gone.
std::weak_ptr<AudioSessionBackend> SimulatedAudioSessionBackend::weakSelf() const
{
    // Descriptions act on the backend later, outside this const read.
    return std::const_pointer_cast<SimulatedAudioSessionBackend>(weak_from_this().lock());
}

AudioSessionPortDescription SimulatedAudioSessionBackend::inputPortLocked(const PluggedDevice& plugged) const
{
    auto& device = plugged.device;
    std::vector<AudioSessionDataSourceDescription> sources;
    for (auto& source : device.dataSources) {
        std::optional<AudioSessionPolarPattern> preferred;
        // setPreferredPolarPattern keeps one entry per source, so at most one entry matches here.
        for (auto& [id, pattern] : plugged.preferredPatterns) {
            if (id == source.dataSourceID)
                preferred = pattern;
        }
        // The selected pattern is the preferred one, else the first the source lists; Front with
        // no preference shows Omnidirectional. A source listing no patterns shows none.
        std::optional<AudioSessionPolarPattern> selected = preferred;
        if (!selected && !source.polarPatterns.empty())
            selected = source.polarPatterns.front();
        sources.emplace_back(source.dataSourceID, source.name, source.orientation, source.polarPatterns, selected,
            preferred, device.UID, weakSelf());
    }
    // The selected source is the preferred ID, else the first listed source; a port without
    // sources reports none.
    std::optional<std::int64_t> selectedSource = plugged.preferredDataSourceID;
    if (!selectedSource && !device.dataSources.empty())
        selectedSource = device.dataSources.front().dataSourceID;
    return AudioSessionPortDescription(*device.inputType, device.name, device.UID, std::move(sources), selectedSource,
        plugged.preferredDataSourceID, weakSelf());
}

AudioSessionPortDescription SimulatedAudioSessionBackend::outputPortLocked(const PluggedDevice& plugged) const
{
    // Output ports carry no data sources, so both source IDs are nullopt.
    return AudioSessionPortDescription(*plugged.device.outputType, plugged.device.name, plugged.device.UID, {},
        std::nullopt, std::nullopt, weakSelf());
}

AudioSessionRouteDescription SimulatedAudioSessionBackend::routeLocked() const
{
    // Holds at most one input and one output, and either list may be empty.
    AudioSessionRouteDescription route;
    if (auto* input = currentInputLocked())
        route.inputs.push_back(inputPortLocked(*input));
    if (auto* output = currentOutputLocked())
        route.outputs.push_back(outputPortLocked(*output));
    return route;
}

// Produces a text form of the route, compared before and after each preference change. Built-in
// mic with source 2 on Cardioid under PlayAndRecord gives "in:BuiltInMicrophone/2/Cardioid
// out:BuiltInReceiver". A change to the input UID, selected source, selected pattern or output UID
// alters it.
std::string SimulatedAudioSessionBackend::routeSignatureLocked() const
{
    std::string signature;
    auto route = routeLocked();
    for (auto& input : route.inputs) {
        signature += "in:" + input.UID();
        if (auto source = input.selectedDataSource()) {
            signature += "/" + std::to_string(source->dataSourceID());
            if (auto pattern = source->selectedPolarPattern())
                signature += "/" + polarPatternName(*pattern);
        }
    }
    for (auto& output : route.outputs)
        signature += " out:" + output.UID();
    return signature;
}

// Locks m_mutex again, so callers must have released it. The callback runs outside the lock on the
// caller's thread and may call back into the backend.
void SimulatedAudioSessionBackend::notifyRouteChange(AudioSessionRouteChangeReason reason)
{
    std::function<void(AudioSessionRouteChangeReason)> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_listener.routeDidChange;
    }
    if (callback)
        callback(reason);
}
