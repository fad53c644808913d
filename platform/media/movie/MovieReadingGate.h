#pragma once
// MovieReadingGate: the one door through which a movie file from outside
// reaches the app's readers.  FFmpeg's demuxer trusts the counts a header
// states, so a crafted clip of a few kilobytes can cost the reading process
// gigabytes and minutes wherever the demuxer takes a table.  So a file the
// app did not write itself is first opened, its streams found and its first
// picture decoded by the reader program (reader/MovieReaderMain.cpp), in a
// process of its own with the file as its standard input and a pipe for its
// answer, nothing else: it keeps to `Limits` of address space and processor
// time, and is killed once the wall-clock limit passes.  The reader program
// is started once and kept (--serve): each file goes to it over a socket
// and is judged in a child it forks, so a library of outside clips does not
// pay a program's start, which loading FFmpeg's libraries makes most of a
// probe.  A reader that ends or stops taking requests is started anew for
// the next file.  Running
// out of either, crashing, or any answer but "sound" makes the verdict
// "damaged", and the app's readers refuse the file (MovieErrorCode::
// DamagedMovie); a sound file is then read in the app as before.
//
// Verdicts are kept by the file's identity (device, inode, size,
// modification time, and the inode's change time, which no user can set
// back, so a file rewritten in place and touched back is judged again), in
// memory and, once `useVerdictFile` names one, in a file, so a library is
// not judged again at every launch.  A verdict reached because the machine
// was too slow, for the wall clock or the processor time, is kept for this
// run only: a busy machine must not condemn a file for good.  When no reader
// can be started (or every one ends unasked) the file is not judged at all:
// it is refused as unchecked (MovieErrorCode::UncheckedMovie), nothing is
// kept, and one line on standard error says why.  Files the app wrote and
// finished itself are vouched for (`vouchFor`) and never probed.  At most
// `ConcurrentProbes` readers run at once; a file already being judged is
// waited for, not judged twice.
//
// The serving reader runs in a process group of its own with its children;
// whenever it is stopped, and at the app's ending (`end`), the whole group is
// killed (a stopped process too dies of SIGKILL) and reaped, so no reader
// outlives the app; one the app never stopped (the app killed) dies with it.
//
// Threading: any thread; one mutex guards the verdicts and the file.  `admit`
// blocks while a probe runs (keep it off the main thread).

#include "platform/foundation/Error.h"
#include "platform/media/movie/reader/MovieReaderRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class MovieReadingGate {
public:
    struct Limits {
        // Address space the reader may add to what it maps at its start.
        std::uint64_t memoryBytes = 256u << 20;
        int processorSeconds = 2;
        double wallSeconds = 5;
    };
    static constexpr int ConcurrentProbes = 3;

    // The file's identity a verdict is kept under.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedNanoseconds = 0;
        auto operator<=>(const Identity&) const = default;
        static std::optional<Identity> of(int fd);
    };
    struct Verdict {
        bool sound = false;
        std::string reason; // why not, in words
        bool final = true; // false: the machine was too slow, judged again next run
        bool checked = true; // false: no reader judged it, which says nothing of the file
    };

    static MovieReadingGate& shared();

    // Nothing when the file open as `fd` (read-only) may be read in this
    // process; else an Error saying why it is damaged (DamagedMovie) or that
    // it could not be checked (UncheckedMovie).  Leaves the file's offset at
    // its start.
    ErrorOr<void> admit(int fd);
    // Runs the reader program on the file open as `fd`, keeping nothing.
    Verdict probe(int fd);
    // The app wrote and finished the file at `path`: it is read without a probe.
    void vouchFor(const std::string& path);
    // The app itself has just moved the file now at `path`, which changed its
    // inode's change time: a sound verdict of the same bytes holds after it.
    void followMove(const std::string& path);
    // The app is ending: kills the serving reader with its children, reaps
    // them and starts none again.  A probe it cuts short comes back at its
    // wall-clock limit, as a reading that never ends would.  Run by the app
    // once its run loop has ended, and at the process's exit.
    void end();

    // Keeps verdicts in `path` too (the app's caches folder); empty keeps
    // them in memory only.
    void useVerdictFile(const std::string& path);
    // Where the reader program is: beside this program, else where this
    // build made it.
    static std::string readerProgram();

    // Tests and the fuzz target: other limits and another reader program
    // (nothing: the defaults), verdicts forgotten or not kept at all.
    void setLimitsForTesting(std::optional<Limits> limits);
    void setReaderProgramForTesting(std::optional<std::string> path);
    void setKeepsVerdictsForTesting(bool keeps);
    void forgetVerdictsForTesting();
    // How many probes ran since the process started.
    int probesRun();
    // The serving reader's process, -1 when none runs.
    pid_t readerProcessForTesting();

private:
    MovieReadingGate() = default;
    // Keeps the file at `path` sound (`onlyAfterMove`: only when it was so before a move).
    void keepSound(const std::string& path, bool onlyAfterMove);
    void loadIfNeeded(); // with the mutex held
    void save(); // with the mutex held
    // The serving reader: `send` starts it when needed (a Judge request only)
    // and says why not in words; `server` is the reader the request went to.
    std::string send(const std::string& reader, const MovieReaderRequest& request, std::vector<int> fds, pid_t& server);
    std::string startServerLocked(const std::string& reader);
    void stopServer(pid_t server);
    void stopServerLocked();
    // Tells standard error once why no reader judges files.
    void tellNoReader(const std::string& why); // with m_mutex held
    // How the serving reader `server` ended, once it has.
    std::optional<int> serverEnded(pid_t server);

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::map<Identity, Verdict> m_verdicts;
    std::set<Identity> m_probing;
    int m_running = 0;
    int m_probesRun = 0;
    std::string m_path;
    bool m_loaded = false;
    bool m_keeps = true;
    std::optional<Limits> m_limits;
    std::optional<std::string> m_reader;
    bool m_toldNoReader = false;
    std::atomic<bool> m_ending = false;

    std::mutex m_serverMutex; // guards the serving reader below
    pid_t m_serverPid = -1;
    int m_serverSocket = -1;
    std::string m_serverProgram;
    pid_t m_endedServer = -1;
    std::optional<int> m_serverStatus; // how m_endedServer ended
};
