#pragma once
// AssetWriter: writes one QuickTime movie from the sample buffers appended to
// its inputs.  The file is created exclusively when the writer is made, so an
// existing file is never overwritten; a writer dropped before it wrote
// anything removes its empty file again.
//
// Life: add inputs, `startWriting` (opens the encoders; the video one at the
// first frame unless its input has a source format hint), then
// `startSessionAtSourceTime` (samples before that time are left out, and the
// movie's time starts there), append samples, `finishWriting`.  Appends stop
// being accepted the moment finishing begins; the file's index is written
// only after every accepted sample.  A writer dropped while writing finishes
// its file on its own.
//
// The file is written in fragments of at most a second (MovieFileMuxer), so
// a take cut short by a crash plays up to its last fragment; finishing turns
// it into a plain movie with one index (MovieRemuxer), or, when that cannot
// be done (no room for the copy), leaves the fragmented movie, which plays.
//
// A real-time video input gets encoder settings its pixel rate needs on
// the processors there are (VideoTrackEncoder::realTimePlan), encoding runs
// at the process's own priority (capture and the preview stay ahead by
// dropping at intake, not by starving the encoder), and the queue is bounded
// by time (EncodingBacklog): a frame that could not be encoded within about
// two seconds is refused at intake — `isReadyForMoreMediaData` says no, and
// that refusal counts as a dropped frame (videoFrameCounts, and a breadcrumb
// when the file is finished).  Once finishing begins the queue gets a fixed
// budget of its own: queued frames still waiting when it runs out are left
// out and counted too, so a stop ends within about two seconds at any load.
// The latest refused frame is kept (see AssetWriterInput::keepAsClosingSample)
// and closes the picture when nothing later was taken, so a clip spans its
// take at any load.  What a live take held goes back to EncodingSpeed.
//
// Disk space: while writing, the free space of the file's disk is checked
// after every fragment and at least every second; below `freeSpaceFloor`
// the writer stops taking samples and fails with a DiskFull error, but
// still finishes the file whole.  A write that fails (the disk filled after
// all) fails the writer at once; the file keeps every whole fragment.
// Either way the failure handler hears of it at once, so the recorder can
// end the take.
//
// Threading: any thread.  Encoding and writing run on the writer's own
// thread; the finishing completion and the failure handler are called there.

#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/movie/AssetWriterInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class AssetWriterStatus { Unknown, Writing, Completed, Failed };

class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
public:
    static ErrorOr<std::shared_ptr<AssetWriter>> create(const std::string& path);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::string& outputPath() const { return m_path; }

    // One video and one sound input at most, each with settings this build
    // can encode, and only before writing starts.
    bool canAddInput(const std::shared_ptr<AssetWriterInput>& input) const;
    void addInput(const std::shared_ptr<AssetWriterInput>& input);
    std::vector<std::shared_ptr<AssetWriterInput>> inputs() const;

    // False (status Failed, with an error) when the encoders cannot be opened.
    bool startWriting();
    void startSessionAtSourceTime(Time time);
    // Finishes asynchronously; `completion` runs on the writer's thread once
    // the file is complete or has failed (see status and error).
    void finishWriting(std::function<void()> completion);

    AssetWriterStatus status() const;
    std::optional<Error> error() const;

    // Called once, on the writer's thread, when writing fails before
    // `finishWriting` was asked for (a full disk, an encoder error).
    void setFailureHandler(std::function<void(const Error&)> handler);

    // Whether a take of a live source of `settings` (frames like `source`)
    // goes ahead: only a format clearly out of this machine's reach is
    // refused (EncodingSpeed, which never measures here).
    static bool keepsUpInRealTime(
        const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source = std::nullopt);

    // The real-time video frames taken into the file so far and those lost:
    // left out to keep up (refused at intake or cut at the stop), or never
    // delivered (the holes the settings' frame rate shows between the first
    // and the last frame taken), whichever are more.
    struct VideoFrameCounts {
        std::int64_t taken = 0;
        std::int64_t dropped = 0;
    };
    VideoFrameCounts videoFrameCounts() const;

    // Called on the encoder thread before each video frame is encoded, as if
    // it were the encoder's own work (tests stall the encoder with it); null
    // removes it.
    static void setVideoEncodeHookForTesting(std::function<void()> hook);

    // The free space a take keeps on its disk: 100 MB, or a twentieth of a
    // small disk.
    static std::uint64_t freeSpaceFloor(const DiskSpace& space);
    // A DiskFull error when the disk of `folder` has too little room to begin
    // a take (twice the floor).
    static ErrorOr<void> checkRoomToRecord(const std::string& folder);

private:
    friend class AssetWriterInput;
    struct State;
    AssetWriter(std::string path, std::shared_ptr<State> state);
    bool isReadyForMoreMediaData(int track) const;
    bool appendSampleBuffer(int track, std::shared_ptr<SampleBuffer> sample);
    void keepAsClosingSample(int track, std::shared_ptr<SampleBuffer> sample);

    const std::string m_path;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
