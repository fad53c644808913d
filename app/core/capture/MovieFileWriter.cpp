/*
 * Drives the platform's movie-file output as a movie writer. A start is checked in order (output
 * idle, video connection active, clips folder available, a free clip name claimed), announced to
 * the delegate, and then the recording is queued on the writing queue. The output's start and
 * finish callbacks share m_fileStarted under the mutex, so the finish can tell a clip that had its
 * first frame from one that never began. Every refused start and every end reaches the delegate,
 * which is held weakly and may be gone.
 */
#include "app/core/capture/MovieFileWriter.h"

#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/ClipFiles.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureError.h"
#include "platform/media/movie/MovieError.h"

namespace {

// "fromat" is the system's own text, misspelt as it stands.
constexpr const char* FormatNotSupportedText
    = "The current fromat is not supported, please change to a lower resolution in the settings.";

// Both the domain and the code must match, so an error with the same number from another domain is
// kept. The finish handler uses this to drop the error of a file that never started, so the
// delegate gets no reason to show.
bool isNoDataCaptured(const std::optional<Error>& error)
{
    return error && error->domain == CaptureErrorDomain
        && error->code == static_cast<long long>(CaptureErrorCode::NoDataCaptured);
}

}

std::shared_ptr<MovieFileWriter> MovieFileWriter::create(std::weak_ptr<MovieWriterDelegate> delegate,
    std::weak_ptr<MovieWriterHost> host, std::shared_ptr<DispatchQueue> sessionQueue)
{
    // With no queue given, the writer makes its own serial queue, so starts and stops reach the
    // output in the order they were queued.
    if (!sessionQueue)
        sessionQueue = DispatchQueue::createSerial("file writing queue");
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is needed
    // because shared_from_this is used in every callback.
    return std::shared_ptr<MovieFileWriter>(new MovieFileWriter(std::move(delegate), std::move(host), std::move(sessionQueue)));
}

MovieFileWriter::MovieFileWriter(std::weak_ptr<MovieWriterDelegate> delegate, std::weak_ptr<MovieWriterHost> host,
    std::shared_ptr<DispatchQueue> writingQueue)
    : m_delegate(std::move(delegate))
    , m_host(std::move(host))
    , m_writingQueue(std::move(writingQueue))
    , m_movieFileOutput(CaptureMovieFileOutput::create())
{
}

std::shared_ptr<CaptureConnection> MovieFileWriter::videoConnection() const
{
    return m_movieFileOutput->connectionWithMediaType(MediaType::Video);
}

std::shared_ptr<CaptureConnection> MovieFileWriter::audioConnection() const
{
    return m_movieFileOutput->connectionWithMediaType(MediaType::Audio);
}

void MovieFileWriter::toggleWriting()
{
    if (isWriting())
        stopWriting();
    else
        startWriting();
}

void MovieFileWriter::startWriting()
{
    if (m_movieFileOutput->isRecording()) {
        // Already recording: the start is refused with no error, so the delegate has nothing to
        // show.
        failToStart(std::nullopt);
        return;
    }
    auto connection = videoConnection();
    // Checked before any name is claimed. A missing or inactive video connection refuses the start
    // with 90004 and FormatNotSupportedText.
    if (!connection || !connection->isActive()) {
        failToStart(makeCaptureEngineError(90004, FormatNotSupportedText));
        return;
    }
    auto host = m_host.lock();
    // A host that is gone and a host with no folder are refused alike.
    auto directory = host ? host->recordedClipsDircetory() : std::nullopt;
    if (!directory) {
        failToStart(makeMovieError(MovieErrorCode::CannotCreateFile, "The folder for clips is not available."));
        return;
    }
    // The output creates the file exclusively; here the name only has to be free.
    auto path = ClipFiles::claimNewClipPath(*directory, [](const std::string& candidate) -> ErrorOr<void> {
        // Any existing file is reported as FileExists, so the path that is returned is one no file
        // occupies at the time of the check.
        if (FileManager::exists(candidate))
            return makeMovieError(MovieErrorCode::FileExists, "The file " + candidate + " exists.");
        return {};
    });
    if (path.isError()) {
        failToStart(path.error());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the delegate is told, so the flag turns true only when the output reports
        // that this file has started.
        m_fileStarted = false;
    }
    if (auto delegate = m_delegate.lock())
        delegate->movieWriterWillStartWriting(shared_from_this(), path.value());
    // The orientation is applied to the connection before the recording is queued, so the file
    // takes the orientation current at the start.
    connection->setVideoOrientation(static_cast<CaptureVideoOrientation>(m_videoOrientation.load()));
    m_writingQueue->async(bindWeak(weak_from_this(), [path = path.value()](MovieFileWriter& self) {
        // The writer passes itself as the recording delegate, so the output's start and finish
        // come back to fileOutputDidStartRecording and fileOutputDidFinishRecording.
        self.m_movieFileOutput->startRecordingToOutputFileURL(path, self.shared_from_this());
    }));
}

void MovieFileWriter::stopWriting()
{
    // Nothing is being recorded: the delegate hears nothing, as from the asset writer.
    if (!m_movieFileOutput->isRecording())
        return;
    // The delegate hears of the stop before it is queued. The finished file is reported later,
    // through fileOutputDidFinishRecording.
    if (auto delegate = m_delegate.lock())
        delegate->movieWriterWillStopWriting(shared_from_this());
    m_writingQueue->async(bindWeak(weak_from_this(), [](MovieFileWriter& self) { self.m_movieFileOutput->stopRecording(); }));
}

void MovieFileWriter::failToStart(const std::optional<Error>& error)
{
    // Only starts refused with a reason leave a breadcrumb; a refusal while already recording logs
    // nothing.
    if (error)
        BREADCRUMB("movie file writer did not start: %@", *error);
    if (auto delegate = m_delegate.lock())
        delegate->movieWriterFailedToStartWriting(shared_from_this(), error);
}

void MovieFileWriter::fileOutputDidStartRecording(const std::shared_ptr<CaptureMovieFileOutput>&, const std::string&)
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock because the finish reads and clears the flag from the output's queue.
        m_fileStarted = true;
    }
    if (auto delegate = m_delegate.lock())
        delegate->movieWriterDidStartWriting(shared_from_this());
}

void MovieFileWriter::fileOutputDidFinishRecording(
    const std::shared_ptr<CaptureMovieFileOutput>&, const std::string& path, const std::optional<Error>& error)
{
    bool started;
    {
        std::lock_guard lock(m_mutex);
        // Read and cleared in one locked step, so the next file starts from false whatever happens
        // below.
        started = m_fileStarted;
        m_fileStarted = false;
    }
    auto delegate = m_delegate.lock();
    // With the delegate gone, nothing is reported, but the flag has already been reset.
    if (!delegate)
        return;
    // A file that never had a frame is no clip: it was removed, and the
    // delegate hears of a start that did not happen.
    if (!started)
        delegate->movieWriterFailedToStartWriting(shared_from_this(), isNoDataCaptured(error) ? std::nullopt : error);
    else
        delegate->movieWriterDidStopWriting(shared_from_this(), path, error);
}
