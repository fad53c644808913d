/*
 * Holds an output's session link and connection list behind its mutex. It hands work to delegate
 * queues through dispatch, which counts calls queued or running so that discardable buffers can be
 * dropped while the receiver is busy.
 */
#include "platform/media/capture/CaptureOutput.h"

#include "platform/media/capture/CaptureConnection.h"

std::vector<std::shared_ptr<CaptureConnection>> CaptureOutput::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(MediaType type) const
{
    std::lock_guard lock(m_mutex);
    for (auto& connection : m_connections)
        if (connection->mediaType() == type)
            return connection;
    return nullptr;
}

std::shared_ptr<CaptureSession> CaptureOutput::session() const
{
    std::lock_guard lock(m_mutex);
    return m_session.lock();
}

void CaptureOutput::attach(std::weak_ptr<CaptureSession> session)
{
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

void CaptureOutput::setConnections(std::vector<std::shared_ptr<CaptureConnection>> connections)
{
    std::lock_guard lock(m_mutex);
    m_connections = std::move(connections);
}

bool CaptureOutput::dispatch(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> call, bool discardWhenBusy)
{
    if (discardWhenBusy) {
        int expected = 0;
        // The counter goes from 0 to 1 only when nothing is in flight. Any call still outstanding,
        // discardable or not, makes this buffer count as dropped.
        if (!m_inFlight->compare_exchange_strong(expected, 1)) {
            ++m_dropped;
            return false;
        }
    } else {
        ++*m_inFlight;
    }
    // The block keeps its own share of the counter, so the decrement still works after the output
    // is gone.
    queue->async([inFlight = m_inFlight, call = std::move(call)] {
        call();
        --*inFlight;
    });
    return true;
}
