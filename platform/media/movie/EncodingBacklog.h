#pragma once
// EncodingBacklog: bounds a real-time video track's queue by time, not by
// count.  A frame joins the writer only while everything already waiting —
// frames queued before the encoder and frames the encoder holds for its
// look-ahead — can still be encoded within `budgetSeconds` at the pace the
// encoder has shown.  So a stop finishes within about that budget however
// loaded the machine is, and a slow machine records fewer frames (each at
// its true time) instead of an ever later picture.  Refused frames are
// counted for the writer's breadcrumb.
//
// The encoder's pace is taken as the slower of its measured pace and the
// time the frame inside it has taken so far, so a stall (a loaded machine)
// closes the door at once rather than after the frame comes out; that is
// also the pace while the first frame is inside (an encoder's first frames
// are its slowest).  Before that, frames wait for an encoder that is still
// opening (up to the memory bound).  An encoder that works on frames side by
// side sets up each of its threads on that thread's first frame: told of
// that warm-up, the backlog charges the frame inside for the time it has
// taken so far, the warm-up frames still to come at the warm-up's mean pace
// and the frames behind them at the pace the encoder was chosen to hold, and
// measures the pace afresh once it is over.  A frame
// is always let in when none is queued, so an encoder that holds frames for
// its look-ahead is never starved, and a machine too slow for the budget still records one frame at
// a time.  The queue never holds more than `maximumQueued` frames (memory).
//
// Threading: none of its own; the asset writer guards it with its mutex.

#include <algorithm>
#include <cstdint>

class EncodingBacklog {
public:
    // Room for an encoder's start: x264 at 2160p on eight processors first
    // held 14 frames at 80 ms each, against 30 ms once running.
    static constexpr double DefaultBudgetSeconds = 2.0;
    static constexpr int DefaultMaximumQueued = 60;

    explicit EncodingBacklog(double budgetSeconds = DefaultBudgetSeconds, int maximumQueued = DefaultMaximumQueued);

    // Whether one more frame may join `queued` frames waiting for the
    // encoder (the one being encoded included) while it holds `insideEncoder`
    // frames of its own and has been busy with the current one for
    // `secondsIntoCurrentFrame` (negative: no frame is being encoded).
    bool admits(int queued, int insideEncoder, double secondsIntoCurrentFrame = -1) const;
    // Counts a frame refused at intake.
    void noteDropped() { ++m_dropped; }
    // A refused frame that was written after all (it closed the take).
    void noteRecovered()
    {
        if (m_dropped > 0)
            --m_dropped;
    }
    std::int64_t dropped() const { return m_dropped; }

    // The encoder's first `frames` frames are its warm-up; after it, it
    // holds `secondsPerFrame` (its real-time plan's pace).
    void expectWarmUp(int frames, double secondsPerFrame);
    // The time one frame took to go through the encoder.
    void recordEncodingTime(double seconds);
    // The encoder's pace, seconds per frame; 0 until measured.
    double secondsPerFrame() const { return m_secondsPerFrame; }
    // The slower of that pace and the last frame's time: what a stop can
    // count on while the smoothed pace still lags an encoder that slowed.
    double latestSecondsPerFrame() const { return std::max(m_secondsPerFrame, m_lastSeconds); }

private:
    double m_budget;
    int m_maximumQueued;
    int m_framesMeasured = 0;
    int m_warmUpFrames = 1;
    double m_paceAfterWarmUp = 0;
    double m_warmUpSeconds = 0; // the warm-up frames' times, summed
    bool m_measured = false;
    double m_secondsPerFrame = 0;
    double m_lastSeconds = 0;
    std::int64_t m_dropped = 0;
};
