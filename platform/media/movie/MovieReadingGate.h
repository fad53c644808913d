#pragma once
// MovieReadingGate: the one door through which a movie file from outside
// reaches the app's readers.  FFmpeg's demuxer trusts the counts a header
// states, so a crafted clip of a few kilobytes can cost the reading process
// gigabytes and minutes wherever the demuxer takes a table.  So a file the
// app did not write itself is first opened, its streams found and its first
// picture decoded by the reader program (reader/MovieReaderMain.cpp), in a
// process of its own with the file as its standard input and a pipe for its
// answer, nothing else.  It keeps to `Limits` (MovieReadingLimits, which
// the reader receives as it is): what any file gets, raised
// by what the picture the file declares needs (MoviePictureBudget) up to
// the most the app allows; the app's decoders then refuse any picture
// larger than that declaration.  The reader program is started once and
// kept (--serve): each file goes to it over a socket and is judged in a
// child it forks for the app, so a library of outside clips does not pay a
// program's start, which loading FFmpeg's libraries makes most of a probe.
// A reader that ends is reaped at once, and started anew for the next file,
// as is one that stops taking requests.  A reading may use the processor
// time the limits allow, however long a busy machine makes it take; it is
// given up once its processor time stops advancing for the limits' wall
// clock (it is stopped, or blocked).  The app's readers read a file no
// further than the size it was judged at, and the reading reads the index
// of every fragment within that size, as play reads them: what a file
// gains while it is read is never read unjudged.
//
// Only a reading says a file is damaged: the reader's own "damaged:" answer
// (DamagedMovie), or "too large:" (TooLargeMovie) for a file past the most
// the app allows, its processor time included, or "unsupported:"
// (UnsupportedMovie) for one in a format the app does not play.  Every other
// end — a reading that made no progress, one killed from outside, a reader
// that could not start or went away, the app ending — says nothing of the file: it is
// refused as not checked (UncheckedMovie), nothing is kept, and it is judged
// again when next opened.  When no reader can be started, one line on
// standard error says why.
//
// Verdicts are kept by the file's identity (device, inode, size,
// modification time, and the inode's change time, which no user can set
// back, so a file rewritten in place and touched back is judged again), in
// memory and, once `useVerdictFile` names one, in a file, so a library is
// not judged again at every launch.  Files the app wrote and finished
// itself are vouched for (`vouchFor`) and never probed.  At most
// `ConcurrentProbes` readers run at once; a file already being judged is
// waited for, not judged twice.
//
// The serving reader runs in a process group of its own with the children
// it forks, which are the app's children: the app reaps every one and
// learns how it ended.  Whenever the reader is stopped, and at the app's
// ending (`end`), the whole group is killed (a stopped process too dies of
// SIGKILL) before any of it is reaped, so the group's number cannot have
// passed to another; one the app never stopped (the app killed) dies with it.
//
// Threading: any thread; one mutex guards the verdicts, another the serving
// reader and the children's ends.  The verdict file is read and written with
// neither held, and only if it is a regular file, so vouching for a take
// never waits for a judgement or a file.  `admit` blocks while a probe runs
// (keep it off the main thread).

#include "platform/foundation/Error.h"
#include "platform/media/movie/MovieError.h"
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
    using Limits = MovieReadingLimits;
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
        static std::optional<Identity> ofPath(const std::string& path);
    };
    struct Judgement {
        MovieVerdict verdict = MovieVerdict::NotChecked;
        std::string reason; // why not sound, in words
        bool noReader = false; // not checked because no reader could be started
    };

    static MovieReadingGate& shared();

    // The file open as `fd` (read-only) as it was judged, when it may be read
    // in this process: its readers read no further than that identity's
    // size.  Else the Error of its verdict (makeVerdictError).  Leaves the
    // file's offset at its start.
    ErrorOr<Identity> admit(int fd);
    // Runs the reader program on the file open as `fd`, keeping nothing.
    Judgement probe(int fd);
    // The app wrote and finished the file at `path`: it is read without a probe.
    void vouchFor(const std::string& path);
    // The app itself has just moved the file that was `before` to `path`,
    // which changed its inode's change time: its verdict holds after it.
    void followMove(const Identity& before, const std::string& path);
    // The app is ending: kills the serving reader with its children, reaps
    // them and starts none again; a probe it cuts short comes back at once.
    // Run by the app's ending once its run loop has stopped; no exit handler
    // runs it (a program that ends otherwise has its reader die with it).
    void end();

    // Keeps verdicts in `path` too (the app's caches folder); empty keeps
    // them in memory only.
    void useVerdictFile(const std::string& path);
    // Where the reader program is: beside this program, else where this
    // build made it.
    static std::string readerProgram();
    // The limits files are judged within, which every reading of a file the
    // gate admitted keeps to.
    Limits limits();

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
    // Judges the first `bytes` of the file open as `fd`.
    Judgement judge(int fd, std::uint64_t bytes);
    // Keeps the verdict in memory; saveVerdicts, once m_mutex is released, writes it.
    void keep(const Identity& identity, const Judgement& judgement); // with m_mutex held
    // Read and written with m_mutex released, whoever waits on it.
    void loadVerdicts();
    void saveVerdicts();
    // The serving reader: `send` starts it when needed and says why not in
    // words; `server` is the reader the request went to.
    std::string send(const std::string& reader, const MovieReaderRequest& request, std::vector<int> fds, pid_t& server);
    std::string startServerLocked(const std::string& reader);
    // Reaps the serving reader as soon as it ends, with its group.
    void watchServerLocked();
    void stopServer(pid_t server);
    void stopServerLocked();
    // Kills the group of the reader `leader` and reaps it, its children's
    // ends kept for their probes; how the leader ended.
    std::optional<int> killGroupAndReapLocked(pid_t leader);
    // How the judging child `child` ended (as waitpid gives it), once it has;
    // `kill` kills it first.
    std::optional<int> reapChild(pid_t child, bool kill);
    // Tells standard error once why no reader judges files.
    void tellNoReader(const std::string& why); // with m_mutex held
    // How the serving reader `server` ended, once it has.
    std::optional<int> serverEnded(pid_t server);

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::map<Identity, Judgement> m_verdicts;
    std::set<Identity> m_probing;
    int m_running = 0;
    int m_probesRun = 0;
    std::string m_path;
    std::uint64_t m_fileGeneration = 0; // a new one for each useVerdictFile
    bool m_loaded = false;
    bool m_loading = false;
    bool m_saving = false; // one thread writes the file, for whoever kept a verdict meanwhile
    bool m_unsaved = false;
    bool m_keeps = true;
    std::optional<Limits> m_limits;
    std::optional<std::string> m_reader;
    bool m_toldNoReader = false;
    std::atomic<bool> m_ending = false;

    std::mutex m_serverMutex; // guards the serving reader and the children's ends below
    pid_t m_serverPid = -1;
    int m_serverSocket = -1;
    std::string m_serverProgram;
    std::uint64_t m_serverStarts = 0;
    pid_t m_endedServer = -1;
    std::optional<int> m_serverStatus; // how m_endedServer ended
    std::map<pid_t, int> m_endedChildren; // reaped with their group, kept for their probes
};
