#pragma once
// AssetWriter: writes one QuickTime movie from the sample buffers appended to
// its inputs.  The file is created exclusively when the writer is made, so an
// existing file is never overwritten; a writer dropped before it wrote
// anything removes its empty file again.
//
// Life: add inputs, `startWriting` (opens the encoders), then
// `startSessionAtSourceTime` (samples before that time are left out, and the
// movie's time starts there), append samples, `finishWriting`.  Appends stop
// being accepted the moment finishing begins; the file's index is written
// only after every accepted sample.  A writer dropped while writing finishes
// its file on its own.
//
// Threading: any thread.  Encoding and writing run on the writer's own
// thread; the finishing completion is called there too.

#include "platform/foundation/Error.h"
#include "platform/foundation/SampleBuffer.h"
#include "platform/media/movie/AssetWriterInput.h"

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

private:
    friend class AssetWriterInput;
    struct State;
    AssetWriter(std::string path, std::shared_ptr<State> state);
    bool isReadyForMoreMediaData(int track) const;
    bool appendSampleBuffer(int track, std::shared_ptr<SampleBuffer> sample);

    const std::string m_path;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
