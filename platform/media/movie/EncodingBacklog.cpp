#include "platform/media/movie/EncodingBacklog.h"

#include <algorithm>

namespace {

// Weight of the newest measurement: quick enough to follow a machine that
// becomes busy within a few frames, smooth enough to ride out one slow frame.
constexpr double Smoothing = 0.25;

}

EncodingBacklog::EncodingBacklog(double budgetSeconds, int maximumQueued)
    : m_budget(budgetSeconds)
    , m_maximumQueued(std::max(1, maximumQueued))
{
}

bool EncodingBacklog::admits(int queued, int insideEncoder, double secondsIntoCurrentFrame) const
{
    // An encoder with nothing queued is always fed: one that holds frames for
    // its look-ahead gives nothing back until more come in.
    if (queued <= 0)
        return true;
    if (queued >= m_maximumQueued)
        return false;
    const bool encoding = secondsIntoCurrentFrame >= 0;
    // Nothing encoded yet and the encoder still opening: it is waited for.
    if (!m_measured && !encoding)
        return true;
    double pace = std::max(m_measured ? m_secondsPerFrame : 0.0, encoding ? secondsIntoCurrentFrame : 0.0);
    if (!(pace > 0))
        return true;
    const int frames = queued + insideEncoder + 1;
    const int warmUpLeft = m_paceAfterWarmUp > 0 ? std::max(0, m_warmUpFrames - m_framesMeasured) : 0;
    if (warmUpLeft > 0) {
        // The frame inside counts for the time it has taken so far, the
        // warm-up frames behind it at the warm-up's mean pace (one frame that
        // met fresh memory on a loaded machine took half a second, the next
        // 10 ms), the rest at the plan's.
        const int warming = std::min(frames, warmUpLeft);
        const double warmUpPace = m_framesMeasured > 0 ? m_warmUpSeconds / m_framesMeasured : m_paceAfterWarmUp;
        const double inside = encoding ? secondsIntoCurrentFrame : 0;
        const int warmingBehind = warming - (encoding ? 1 : 0);
        return inside + warmingBehind * warmUpPace + (frames - warming) * m_paceAfterWarmUp <= m_budget;
    }
    return frames * pace <= m_budget;
}

void EncodingBacklog::expectWarmUp(int frames, double secondsPerFrame)
{
    m_warmUpFrames = std::max(1, frames);
    m_paceAfterWarmUp = secondsPerFrame > 0 ? secondsPerFrame : 0;
}

void EncodingBacklog::recordEncodingTime(double seconds)
{
    if (!(seconds >= 0))
        return;
    m_lastSeconds = seconds;
    // A warm-up frame stands only until the next frame says what the pace
    // is; the frame after the warm-up starts the measure afresh.
    if (m_framesMeasured < m_warmUpFrames)
        m_warmUpSeconds += seconds;
    if (m_framesMeasured < std::max(2, m_warmUpFrames + 1))
        m_secondsPerFrame = seconds;
    else
        m_secondsPerFrame += Smoothing * (seconds - m_secondsPerFrame);
    ++m_framesMeasured;
    m_measured = true;
}
