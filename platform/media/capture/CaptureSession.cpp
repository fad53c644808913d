/*
 * Joins inputs to outputs and runs their devices. m_mutex guards the input, output and connection
 * lists and the configuration depth. m_runMutex serialises starting and stopping and guards the
 * streaming devices and the one-shot error flag. Input or output changes rebuild connections at
 * once; input changes outside a beginConfiguration/commitConfiguration pair also call
 * reconcileStreams, which starts and stops devices to match the inputs while running. Each
 * device's buffers return through deliver, which fans them out to that device's active
 * connections.
 */
#include "platform/media/capture/CaptureSession.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/media/capture/CaptureError.h"

#include <algorithm>

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::shared_ptr<CaptureSession>(new CaptureSession()); }

CaptureSession::~CaptureSession()
{
    // Stops whatever was still streaming, swapping the list out under the run lock and stopping
    // the devices after it.
    std::vector<std::shared_ptr<CaptureDevice>> streaming;
    {
        std::lock_guard lock(m_runMutex);
        streaming.swap(m_streamingDevices);
    }
    for (auto& device : streaming) {
        if (device->mediaType() == MediaType::Video)
            device->stopStreaming();
        else if (device->microphone())
            device->microphone()->stop();
    }
}

// Reads back the userInfo layout written by postRuntimeError: domain, code and
// localizedDescription under ErrorKey.
Error CaptureSession::errorFromNotification(const Notification& notification)
{
    auto& info = notification.userInfo[ErrorKey];
    return Error(info["domain"].toString(), info["code"].toInteger(), info["localizedDescription"].toString());
}

void CaptureSession::beginConfiguration()
{
    std::lock_guard lock(m_mutex);
    ++m_configurationDepth;
}

void CaptureSession::commitConfiguration()
{
    {
        std::lock_guard lock(m_mutex);
        // Nested pairs are counted: begin, begin, commit only brings the depth to 1 and returns,
        // and the second commit reaches 0 and applies wide colour and streams. A commit without a
        // begin is ignored.
        if (m_configurationDepth == 0 || --m_configurationDepth > 0)
            return;
    }
    configureWideColor();
    reconcileStreams();
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const
{
    if (!input || !input->device()->isConnected())
        return false;
    std::lock_guard lock(m_mutex);
    // Allows one input per media type, and the same input only once.
    for (auto& existing : m_inputs)
        if (existing == input || existing->mediaType() == input->mediaType())
            return false;
    return true;
}

bool CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    if (!canAddInput(input))
        return false;
    bool immediate;
    {
        std::lock_guard lock(m_mutex);
        m_inputs.push_back(input);
        rebuildConnections();
        auto device = input->device();
        // Keyed by the input's address. The observation reports a disconnect to deviceDisconnected
        // only while both the session and the device still exist.
        m_connectedObservations[input.get()] = device->observe("connected", ObservingOptions::New,
            [weak = weak_from_this(), weakDevice = std::weak_ptr<CaptureDevice>(device)](const ObservedChange& change) {
                auto self = weak.lock();
                auto device = weakDevice.lock();
                if (self && device && !change.newValue.value().toBool(true))
                    self->deviceDisconnected(device);
            });
        // Read under the lock; reconcileStreams runs after the lock is released.
        immediate = m_configurationDepth == 0;
    }
    if (immediate)
        reconcileStreams();
    return true;
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input)
{
    ObserverToken token;
    bool immediate;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_inputs.begin(), m_inputs.end(), input);
        if (it == m_inputs.end())
            return;
        m_inputs.erase(it);
        if (auto found = m_connectedObservations.find(input.get()); found != m_connectedObservations.end()) {
            token = std::move(found->second);
            m_connectedObservations.erase(found);
        }
        rebuildConnections();
        immediate = m_configurationDepth == 0;
    }
    // The token was moved out of the map, so its removal happens after m_mutex is released.
    token.remove();
    if (immediate)
        reconcileStreams();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const
{
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const
{
    if (!output)
        return false;
    auto owner = output->session();
    // An output belongs to at most one session.
    if (owner && owner.get() != this)
        return false;
    std::lock_guard lock(m_mutex);
    for (auto& existing : m_outputs) {
        if (existing == output)
            return false;
        // Outputs that draw the picture, such as previews, may be added freely; among the others
        // only one per media type is allowed.
        if (!output->drawsPicture() && !existing->drawsPicture() && existing->mediaType() == output->mediaType())
            return false;
    }
    return true;
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output)
{
    if (!canAddOutput(output))
        return false;
    output->attach(weak_from_this());
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(output);
    rebuildConnections();
    return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_outputs.begin(), m_outputs.end(), output);
    if (it == m_outputs.end())
        return;
    m_outputs.erase(it);
    // The removed output loses its session and connections here, since rebuildConnections only
    // touches outputs still in the list.
    output->attach({});
    output->setConnections({});
    rebuildConnections();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const
{
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

std::vector<std::shared_ptr<CaptureConnection>> CaptureSession::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const
{
    std::lock_guard lock(m_mutex);
    for (auto& input : m_inputs)
        if (input->mediaType() == MediaType::Video)
            return input->device();
    return nullptr;
}

// Runs with m_mutex held by every caller. Connections are built output by output, one for each
// input whose media type the output accepts. An existing connection for the same input and output
// pair is reused; pairs no longer present are left out.
void CaptureSession::rebuildConnections()
{
    // Existing paths keep their settings (enabled, orientation, levels).
    std::vector<std::shared_ptr<CaptureConnection>> connections;
    for (auto& output : m_outputs) {
        std::vector<std::shared_ptr<CaptureConnection>> ofOutput;
        for (auto& input : m_inputs) {
            if (!output->acceptsMediaType(input->mediaType()))
                continue;
            std::shared_ptr<CaptureConnection> connection;
            for (auto& existing : m_connections)
                if (existing->input() == input && existing->output() == output)
                    connection = existing;
            if (!connection)
                connection = CaptureConnection::create(input, output, weak_from_this());
            ofOutput.push_back(connection);
            connections.push_back(connection);
        }
        output->setConnections(ofOutput);
    }
    m_connections = std::move(connections);
}

void CaptureSession::startRunning()
{
    std::unique_lock run(m_runMutex);
    if (isRunning())
        return;
    // A start with a disconnected input posts DeviceNotAvailable and leaves the session stopped.
    for (auto& input : inputs()) {
        if (!input->device()->isConnected()) {
            postRuntimeError(makeCaptureError(CaptureErrorCode::DeviceNotAvailable,
                "The device " + input->device()->localizedName() + " is not connected"));
            return;
        }
    }
    configureWideColor();
    // Set quietly first so that reconcileStreams, which returns early unless running, opens the
    // streams. The visible change comes after the run lock is released, and only when the streams
    // opened.
    m_running.setQuietly(true);
    reconcileStreams();
    if (!isRunning())
        return; // a stream failed to open; the error has been posted
    // A successful start re-arms postRuntimeError for the next failure.
    m_lastStartFailed = false;
    run.unlock();
    m_running.set(true);
}

void CaptureSession::stopRunning()
{
    std::unique_lock run(m_runMutex);
    if (!isRunning())
        return;
    m_running.setQuietly(false);
    stopStreams();
    for (auto& connection : connections())
        connection->resetAudioChannels();
    run.unlock();
    m_running.set(false);
}

void CaptureSession::stopStreams()
{
    std::lock_guard run(m_runMutex);
    for (auto& device : m_streamingDevices) {
        if (device->mediaType() == MediaType::Video)
            device->stopStreaming();
        else if (device->microphone())
            device->microphone()->stop();
    }
    m_streamingDevices.clear();
}

void CaptureSession::reconcileStreams()
{
    std::lock_guard run(m_runMutex);
    if (!isRunning())
        return;
    // Microphones first: their start can fail, and then no frame should have left.
    std::vector<std::shared_ptr<CaptureDevice>> wanted;
    for (auto& input : inputs())
        wanted.push_back(input->device());
    // Audio devices move ahead of video, each group keeping its input order.
    std::stable_partition(wanted.begin(), wanted.end(), [](auto& device) { return device->mediaType() == MediaType::Audio; });
    // Stop what is no longer an input, then start what is new.
    for (auto it = m_streamingDevices.begin(); it != m_streamingDevices.end();) {
        auto& device = *it;
        if (std::find(wanted.begin(), wanted.end(), device) != wanted.end()) {
            ++it;
            continue;
        }
        if (device->mediaType() == MediaType::Video)
            device->stopStreaming();
        else if (device->microphone())
            device->microphone()->stop();
        it = m_streamingDevices.erase(it);
    }
    for (auto& device : wanted) {
        if (std::find(m_streamingDevices.begin(), m_streamingDevices.end(), device) != m_streamingDevices.end())
            continue;
        // The handler holds only weak pointers, so a device that outlives the session drops its
        // buffers instead of keeping the session alive.
        auto handler = [weak = weak_from_this(), weakDevice = std::weak_ptr<CaptureDevice>(device)](
                           const std::shared_ptr<SampleBuffer>& buffer) {
            auto self = weak.lock();
            auto source = weakDevice.lock();
            if (self && source)
                self->deliver(source, buffer);
        };
        if (device->mediaType() == MediaType::Video) {
            // The camera's start is not checked for failure; only a microphone's start can abort
            // the run.
            device->startStreaming(handler);
        } else if (auto source = device->microphone()) {
            auto started = source->start(handler);
            // Stops every device still streaming, marks the session stopped and posts the error.
            // Devices later in wanted are never started.
            if (started.isError()) {
                m_running.setQuietly(false);
                stopStreams();
                postRuntimeError(started.error());
                return;
            }
        }
        m_streamingDevices.push_back(device);
    }
}

void CaptureSession::configureWideColor()
{
    // Only the video input's camera is changed, and only when its active format offers P3 and it
    // is not already using it. Lock and set failures are only logged.
    if (!automaticallyConfiguresCaptureDeviceForWideColor())
        return;
    auto device = videoDevice();
    if (!device || !device->activeFormat() || !device->activeFormat()->supportsColorSpace(CaptureColorSpace::P3D65)
        || device->activeColorSpace() == CaptureColorSpace::P3D65)
        return;
    if (auto locked = device->lockForConfiguration(); locked.isError()) {
        BREADCRUMB("lock for configuration error %@", locked.error());
        return;
    }
    if (auto set = device->setActiveColorSpace(CaptureColorSpace::P3D65); set.isError())
        BREADCRUMB("device refused wide colour: %@", set.error());
    device->unlockForConfiguration();
}

void CaptureSession::postRuntimeError(const Error& error)
{
    {
        std::lock_guard run(m_runMutex);
        // Only the first error after a successful start or a disconnect is posted; later ones are
        // dropped without a breadcrumb.
        if (m_lastStartFailed)
            return;
        m_lastStartFailed = true;
    }
    BREADCRUMB("capture session runtime error %s", error.description().c_str());
    ValueDictionary info { { ErrorKey,
        ValueDictionary { { "domain", error.domain }, { "code", error.code }, { "localizedDescription", error.localizedDescription } } } };
    NotificationCenter::defaultCenter().post(RuntimeErrorNotification, AnyValue(shared_from_this()), Value(std::move(info)));
}

void CaptureSession::deviceDisconnected(const std::shared_ptr<CaptureDevice>& device)
{
    // Disconnects of a stopped session are ignored. A running session clears the one-shot flag, so
    // this loss is posted even after an earlier failure.
    if (!isRunning())
        return;
    {
        std::lock_guard run(m_runMutex);
        m_lastStartFailed = false; // a new failure, worth telling
    }
    postRuntimeError(makeCaptureError(CaptureErrorCode::DeviceNotAvailable, "The device " + device->localizedName() + " went away"));
}

void CaptureSession::deliver(const std::shared_ptr<CaptureDevice>& device, const std::shared_ptr<SampleBuffer>& buffer)
{
    std::vector<std::shared_ptr<CaptureConnection>> paths;
    {
        std::lock_guard lock(m_mutex);
        // The connections are copied under m_mutex and the outputs are called without it, so no
        // output runs with the session lock held.
        for (auto& connection : m_connections)
            if (connection->device() == device)
                paths.push_back(connection);
    }
    for (auto& connection : paths) {
        // Inactive connections get neither metering nor buffers; active but disabled ones are
        // metered but deliver nothing.
        if (!connection->isActive())
            continue;
        connection->meter(*buffer);
        auto output = connection->output();
        if (output && connection->isEnabled())
            output->deliver(buffer, connection);
    }
}
