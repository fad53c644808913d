// skelliper-movie-reader: judges one movie file apart from the app
// (MovieReadingGate).  The file is its standard input; it opens it as the
// app's readers do, no further than the bytes the app judges it by, finds
// its streams, decodes its first picture (or, without pictures, its first
// sound) as the app's player decodes, and reads every fragment's index as
// play will.  It answers on standard output (MovieReaderAnswer): sound,
// damaged and why, or too large and why for a file whose pictures would
// take more than the app allows any clip, or whose index would take more
// than its share of the limit in each of the app's readers, or whose
// reading uses the processor time the app allows.  A file is damaged too
// when its stream's first sample cannot be read.
//
// With --serve it judges every file the app sends and keeps running: its
// standard input is then a packet socket to the app, each request a file
// and an answer pipe (MovieReaderRequest.h), and each file is judged in a
// child forked from it, so what costs a program its start (loading FFmpeg
// and the codecs' libraries) is paid once.  The child is the app's own
// (CLONE_PARENT), so the app reaps it, learns how it ended, and never
// leaves one to an init that may not reap it; it is in this reader's process
// group, so the app kills both at once.  This reader writes the child's
// number on the answer pipe ("pid N") and lets go of it; the child's line
// follows.  The app's end of the socket closing ends it.  Started with
// --parent N (the app's number), it dies with the app, and so do its children.
//
// It runs within limits it sets itself before it reads a byte: address
// space (what it maps at its start, its threads' stacks, plus the memory
// asked), the processor time the app allows any clip (SIGXCPU, which it
// answers as too large, then SIGKILL), no core dump, no file written, and
// no descriptor but its three.  Once the header is read, the memory rises
// by what the picture it declares needs (MoviePictureBudget), up to the
// most the app allows.  The app watches its wall clock: it gives up on a
// reading whose processor time stops advancing.  Built without sanitizers,
// whose shadow memory does not fit a limit on address space.

#include "platform/media/movie/MovieFileOpening.h"
#include "platform/media/movie/reader/MovieReaderRequest.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// FFmpeg carries on past some allocations that fail (a sample index it
// cannot make is left out), so a file could pass here only because the
// limit refused what the app, which has no such limit, would then grant.
// Every allocation is watched: one refused makes the file damaged.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
volatile bool allocationRefused = false;

void* watched(void* pointer, bool wanted)
{
    if (!pointer && wanted)
        allocationRefused = true;
    return pointer;
}
}

extern "C" {
void* malloc(std::size_t size)
{
    return watched(__libc_malloc(size), size > 0);
}

void* calloc(std::size_t count, std::size_t size)
{
    return watched(__libc_calloc(count, size), count > 0 && size > 0);
}

void* realloc(void* pointer, std::size_t size)
{
    return watched(__libc_realloc(pointer, size), size > 0);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return watched(__libc_memalign(alignment, size), size > 0);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return watched(__libc_memalign(alignment, size), size > 0);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = watched(__libc_memalign(alignment, size), size > 0);
    if (!pointer && size > 0)
        return ENOMEM;
    *result = pointer;
    return 0;
}
}

namespace {

// A first picture comes within this many of the stream's packets, or never.
constexpr int MostPacketsBeforeAPicture = 600;
// What FFmpeg keeps for each sample of the index while a movie is open:
// its index entry (24 bytes, as measured), the demuxer's size and
// composition offset for it, and the room its tables grow by.
constexpr std::uint64_t BytesPerIndexEntry = 48;
// The app opens one file in several readers at once (its details, its
// thumbnail, the player, a copy being made), two of them decoding (the
// thumbnail and the player).  What each holds for the file beyond its
// pictures, all of them together, must fit the limit: the sample index in
// every reader, the decoder's own state (what opening it cost: its
// configuration read, its threads) in every decoder.
constexpr std::uint64_t OpensAtOnce = 4;
constexpr std::uint64_t DecodersAtOnce = 2;

void writeLine(int fd, const std::string& line)
{
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

int answer(const MovieReaderAnswer& verdict)
{
    // One verdict: the processor time running out now would say a second.
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    ::sigprocmask(SIG_BLOCK, &xcpu, nullptr);
    std::string line = verdict.line();
    (void)!::write(1, line.data(), line.size());
    return verdict.exitStatus();
}

int answerSound()
{
    return answer({ MovieReaderAnswer::Verdict::Sound, "" });
}

int answerDamaged(const std::string& why)
{
    return answer({ MovieReaderAnswer::Verdict::Damaged, why });
}

// Sound, perhaps, but in a format the app has no decoder for that it can bound.
constexpr std::string_view FormatNotPlayed = "it is in a format this app does not play";

// Sound, as far as anyone can tell, but past what the app allows any clip.
int answerTooLarge(const std::string& why)
{
    return answer({ MovieReaderAnswer::Verdict::TooLarge, why });
}

std::string reasonOf(const char* what, int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return std::string(what) + ": " + text;
}

unsigned long long mappedBytes()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * (unsigned long long)::sysconf(_SC_PAGESIZE);
}

bool limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit value { soft, hard };
    return ::setrlimit(resource, &value) == 0;
}

// Address space a decoding thread reserves for its stack, which it never
// fills: the limit leaves room for them, as it is about what is used.
unsigned long long threadStacksBytes()
{
    rlimit stack {};
    unsigned long long each = 8ull << 20;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        each = std::min<unsigned long long>(stack.rlim_cur, 64ull << 20);
    return (MovieDecoderThreads + 1) * each;
}

// What the limits count from: what the reader maps at its start and its threads' stacks.
unsigned long long limitBaseBytes = 0;

// The answer of a reading that used the processor time the app allows,
// made before it starts, as the signal that says so may come anywhere.
char processorCeilingLine[160];
std::size_t processorCeilingLength = 0;
std::int64_t processorCeilingNanoseconds = 0;

std::int64_t processNanoseconds()
{
    timespec used {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// SIGXCPU: the reading used its processor time, which says the file is too
// large for the app.  Sent from elsewhere before that, it ends the reading
// as the signal does, which says nothing of the file.
void processorTimeUsed(int)
{
    // The system's count and this clock differ by a tick or so.
    if (processNanoseconds() >= processorCeilingNanoseconds / 10 * 9) {
        (void)!::write(1, processorCeilingLine, processorCeilingLength);
        ::_exit(MovieReaderAnswer { MovieReaderAnswer::Verdict::TooLarge, "" }.exitStatus());
    }
    ::signal(SIGXCPU, SIG_DFL);
    ::raise(SIGXCPU);
}

bool setLimits(const MovieReadingLimits& limits)
{
    ::close_range(3, ~0u, 0);
    // One heap for all threads: each thread's own would reserve 64 MB of
    // address space it never uses.
    ::mallopt(M_ARENA_MAX, 1);
    limitBaseBytes = mappedBytes() + threadStacksBytes();
    unsigned long long addressSpace = limitBaseBytes + limits.memoryBytes;
    unsigned long long mostAddressSpace = limitBaseBytes + std::max(limits.mostMemoryBytes, limits.memoryBytes);
    std::string line = MovieReaderAnswer { MovieReaderAnswer::Verdict::TooLarge,
        movieProcessorCeilingWords(limits.mostProcessorSeconds) }
                           .line();
    processorCeilingLength = std::min(line.size(), sizeof processorCeilingLine);
    std::memcpy(processorCeilingLine, line.data(), processorCeilingLength);
    processorCeilingNanoseconds = std::int64_t(limits.mostProcessorSeconds) * 1'000'000'000;
    struct sigaction onXcpu { };
    onXcpu.sa_handler = processorTimeUsed;
    sigemptyset(&onXcpu.sa_mask);
    // The whole reading, whatever it reads, within the processor time the app allows any clip.
    const rlim_t processor = rlim_t(std::max<std::uint64_t>(limits.mostProcessorSeconds, 1));
    return ::sigaction(SIGXCPU, &onXcpu, nullptr) == 0 && limit(RLIMIT_CORE, 0, 0) && limit(RLIMIT_FSIZE, 0, 0)
        && limit(RLIMIT_NOFILE, 8, 8) && limit(RLIMIT_CPU, processor, processor + 1)
        && limit(RLIMIT_AS, addressSpace, mostAddressSpace);
}

// Raises the memory within the hard limit set at the start.
bool raiseMemoryLimit(std::uint64_t memoryBytes)
{
    rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) != 0)
        return false;
    return limit(RLIMIT_AS, std::min<rlim_t>(limitBaseBytes + memoryBytes, space.rlim_max), space.rlim_max);
}

// A figure of /proc/self/status (kB there), in bytes; 0 when unknown.
unsigned long long statusBytes(const char* key)
{
    unsigned long long kiB = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        std::size_t length = std::strlen(key);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, key, length) == 0 && line[length] == ':') {
                kiB = std::strtoull(line + length + 1, nullptr, 10);
                break;
            }
        }
        std::fclose(status);
    }
    return kiB << 10;
}

// Starts the peak of resident memory (VmHWM) afresh from what is resident now.
void restartResidentPeak()
{
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

// How the reasons for sound its decoder refuses begin.
constexpr std::string_view SoundFramesRefused = "its sound frames ";

// Decodes until one frame comes out of `stream`: 0, or why not.  What
// opening the decoder cost, in resident bytes, goes to `openingCost`, and
// the first picture's size to `firstPicture`.
std::string decodeFirstFrame(
    AVFormatContext* format, int stream, unsigned long long& openingCost, std::pair<int, int>* firstPicture = nullptr)
{
    AVCodecContext* decoder = nullptr;
    restartResidentPeak();
    unsigned long long before = std::max(statusBytes("VmRSS"), statusBytes("VmHWM"));
    // Decoded as the app's readers and player decode it, threads and all.
    int ret = openMovieDecoder(format->streams[stream], MovieDecoderUse::Playing, &decoder);
    unsigned long long peak = statusBytes("VmHWM");
    openingCost = peak > before ? peak - before : 0;
    if (ret == AVERROR_DECODER_NOT_FOUND)
        return std::string(FormatNotPlayed);
    const bool sound = format->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (ret == AVERROR(ERANGE) && sound)
        return std::string(SoundFramesRefused) + "declare more samples than any recording holds";
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::string why = "no frame could be decoded";
    if (ret >= 0 && (!packet || !frame))
        ret = AVERROR(ENOMEM);
    if (ret < 0) {
        why = reasonOf("its decoder could not be opened", ret);
    } else {
        bool decoded = false, ended = false;
        int packets = 0, packetsRead = 0, samplesRead = 0;
        while (!decoded) {
            ret = receiveMovieFrame(decoder, frame);
            if (ret >= 0) {
                decoded = true;
                if (firstPicture)
                    *firstPicture = { frame->width, frame->height };
                break;
            }
            if (ret != AVERROR(EAGAIN) || ended)
                break;
            if (packets >= MostPacketsBeforeAPicture) {
                why = "no frame came in " + std::to_string(packets) + " samples";
                break;
            }
            ret = av_read_frame(format, packet);
            if (ret < 0) {
                if (ret != AVERROR_EOF) {
                    why = reasonOf("its samples could not be read", ret);
                    break;
                }
                ended = true;
                sendMoviePacket(decoder, nullptr);
                continue;
            }
            ++packetsRead;
            if (packet->stream_index == stream) {
                ++packets;
                samplesRead += packet->size > 0;
                // A damaged sample is skipped, as the app's decoders skip it.
                (void)sendMoviePacket(decoder, packet);
            }
            av_packet_unref(packet);
        }
        const AVStream* s = format->streams[stream];
        bool claimsSamples = packets > 0 || avformat_index_get_entries_count(s) > 0 || s->nb_frames > 0
            || (s->duration != AV_NOPTS_VALUE && s->duration > 0);
        if (!decoded && samplesRead == 0 && claimsSamples && (ended || packets == 0)) {
            // Its details would show a duration and a rate for samples nobody can read.
            why = "its first sample cannot be read";
        } else if (decoded || (ended && !claimsSamples)) {
            // A stream without a single sample holds nothing to cost anyone.
            why.clear();
        }
        if (movieDecoderRefusedPicture(decoder))
            why = sound ? std::string(SoundFramesRefused) + "hold more samples, or channels, than any recording holds"
                        : "its pictures are larger, or more, than its header declares";
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    freeMovieDecoder(&decoder);
    return why;
}

} // namespace

namespace {

// What the sample index of `format` holds now, in entries.
std::uint64_t indexEntriesOf(const AVFormatContext* format)
{
    std::uint64_t entries = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        entries += std::uint64_t(avformat_index_get_entries_count(format->streams[i]));
    return entries;
}

// Why pictures of `budget` are past the memory the app allows any clip;
// nothing when within.  Processor time is not foreseen: the reading's own
// limit counts it.
std::optional<std::string> picturesTooLarge(
    const MoviePictureBudget& budget, std::uint64_t headerLimitBytes, const MovieReadingLimits& limits)
{
    std::uint64_t memory = headerLimitBytes + budget.memoryBytes;
    if (memory > limits.mostMemoryBytes)
        return "its pictures of " + std::to_string(budget.width) + "x" + std::to_string(budget.height) + " need "
            + std::to_string(memory >> 20) + " MB to play, more than the " + std::to_string(limits.mostMemoryBytes >> 20)
            + " MB this app allows";
    return std::nullopt;
}

// Decodes the first frames of the sound beside the pictures, as the player
// will: sound whose frames its decoder refuses is known before play.  Why
// not, or nothing; what opening its decoder cost is added to `openingCost`.
std::optional<std::string> soundRefused(AVFormatContext* format, int audio, unsigned long long& openingCost)
{
    av_seek_frame(format, audio, 0, AVSEEK_FLAG_BACKWARD);
    unsigned long long cost = 0;
    std::string why = decodeFirstFrame(format, audio, cost);
    openingCost += cost;
    // Sound that does not decode otherwise leaves the pictures to play without it.
    if (why.rfind(SoundFramesRefused, 0) == 0)
        return why;
    return std::nullopt;
}

// Judges the file on standard input within the limits; the exit status.
int judge(const MovieReaderRequest& request)
{
    const MovieReadingLimits& limits = request.limits;
    if (!setLimits(limits))
        return answerDamaged("the reader's limits could not be set");
    av_log_set_level(AV_LOG_QUIET);
    const std::uint64_t memoryMiB = limits.memoryBytes >> 20;

    struct stat info { };
    if (::fstat(0, &info) != 0 || !S_ISREG(info.st_mode))
        return answerDamaged("it is not a regular file");
    // The bytes the app judges it by; whatever the file gained since is not read.
    const auto judgedBytes = std::int64_t(std::min<std::uint64_t>(std::uint64_t(info.st_size), request.fileBytes));
    AVFormatContext* format = nullptr;
    restartResidentPeak();
    const unsigned long long start = statusBytes("VmRSS");
    // The header within the processor time the app's own reading of it gets.
    int ret = openMovieDescriptor(
        ::dup(0), judgedBytes, std::int64_t(limits.mostProcessorSeconds) * 1'000'000'000, &format);
    // What reading the header took (its tables, its index, its codecs'
    // configurations), as each reader of the app takes it.
    const unsigned long long headerPeak = statusBytes("VmHWM");
    const unsigned long long headerCost = headerPeak > start ? headerPeak - start : 0;
    if (ret < 0 && allocationRefused)
        return answerDamaged("reading it needs more than " + std::to_string(memoryMiB) + " MB");
    if (ret == AVERROR_EXIT)
        return answerTooLarge(movieProcessorCeilingWords(limits.mostProcessorSeconds));
    if (ret < 0)
        return answerDamaged(reasonOf("its header could not be read", ret));
    // The sample index stays as long as the file is open, in every reader
    // the app opens on it at once: each may have its share of what any file
    // gets.  A longer index is no fault of the file, but no clip for this app.
    const std::uint64_t headerLimitBytes = limits.memoryBytes;
    auto indexTooLarge = [&](std::uint64_t entries) -> std::optional<std::string> {
        if (entries * BytesPerIndexEntry <= headerLimitBytes / OpensAtOnce)
            return std::nullopt;
        return "its index of " + std::to_string(entries) + " samples needs more than "
            + std::to_string(memoryMiB / OpensAtOnce) + " MB";
    };
    std::uint64_t indexEntries = indexEntriesOf(format);
    if (auto why = indexTooLarge(indexEntries)) {
        closeMovieDescriptor(format);
        return answerTooLarge(*why);
    }
    // Its streams are the header's, as the app's readers take them: they never
    // decode ahead to fill in what the header leaves out, so neither does this.
    int video = moviePictureStream(format), audio = movieSoundStream(format);
    if (video < 0 && audio < 0) {
        closeMovieDescriptor(format);
        return answerDamaged("it holds neither pictures nor sound");
    }
    // The pictures it declares raise the limits, up to the most the app
    // allows: a larger picture is no fault of the file, but no clip for this app.
    std::uint64_t limitBytes = headerLimitBytes;
    if (video >= 0) {
        MoviePictureBudget budget = moviePictureBudget(format->streams[video]);
        std::uint64_t memory = headerLimitBytes + budget.memoryBytes;
        if (auto tooLarge = picturesTooLarge(budget, headerLimitBytes, limits)) {
            closeMovieDescriptor(format);
            return answerTooLarge(*tooLarge);
        }
        if (!raiseMemoryLimit(memory)) {
            closeMovieDescriptor(format);
            return answerDamaged("the reader's limits could not be set");
        }
        limitBytes = memory;
    }
    // From the start, as the thumbnail and the player begin.
    av_seek_frame(format, video >= 0 ? video : audio, 0, AVSEEK_FLAG_BACKWARD);
    unsigned long long openingCost = 0;
    std::pair<int, int> firstPicture;
    std::string why = decodeFirstFrame(format, video >= 0 ? video : audio, openingCost, &firstPicture);
    if (why.empty() && video >= 0 && moviePictureBudget(format->streams[video]).width == 0) {
        // A header silent on its pictures' size is judged by its first picture's.
        MoviePictureBudget budget
            = moviePictureBudgetOfSize(format->streams[video], firstPicture.first, firstPicture.second);
        if (auto tooLarge = picturesTooLarge(budget, headerLimitBytes, limits)) {
            closeMovieDescriptor(format);
            return answerTooLarge(*tooLarge);
        }
        limitBytes = headerLimitBytes + budget.memoryBytes;
    }
    if (why.empty() && video >= 0 && audio >= 0) {
        if (auto refused = soundRefused(format, audio, openingCost))
            why = *refused;
    }
    if (why.empty()) {
        // As the app's player reads them while it plays; a fragment that
        // cannot be read ends the file here as it ends play there: only
        // what the index costs is judged.
        readEveryMovieFragmentIndex(format);
        indexEntries = indexEntriesOf(format);
        if (auto tooLarge = indexTooLarge(indexEntries)) {
            closeMovieDescriptor(format);
            return answerTooLarge(*tooLarge);
        }
    }
    std::uint64_t eachOpen = std::max<std::uint64_t>(headerCost, indexEntries * BytesPerIndexEntry);
    if (why.empty() && OpensAtOnce * eachOpen + DecodersAtOnce * openingCost > limitBytes) {
        why = "opening it takes " + std::to_string(eachOpen >> 20) + " MB in each reader and "
            + std::to_string(openingCost >> 20) + " MB more in each decoder";
    }
    closeMovieDescriptor(format);
    if (allocationRefused)
        return answerDamaged("reading it needs more than " + std::to_string(limitBytes >> 20) + " MB");
    if (why == FormatNotPlayed)
        return answer({ MovieReaderAnswer::Verdict::Unsupported, why });
    return why.empty() ? answerSound() : answerDamaged(why);
}

// One packet: what recvmsg gave when nothing came, else 1 with the file and
// the answer pipe in `fds` (above the standard three, as the lowest free
// numbers are); a packet that is no whole request comes back as kind 0.
int receive(int socket, MovieReaderRequest& request, int fds[2])
{
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec data { &request, sizeof request };
    msghdr message {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return int(got);
    int count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        int n = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (count < 2)
                fds[count++] = fd;
            else
                ::close(fd);
        }
    }
    if (got != ssize_t(sizeof request) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        || request.kind != MovieReaderRequest::Judge || count != 2) {
        for (int i = 0; i < count; ++i)
            ::close(fds[i]);
        request.kind = 0;
    }
    return 1;
}

int serve(pid_t app)
{
    // Even stopped, it dies of SIGKILL when the app goes without stopping it
    // (killed itself, say); an app already gone by now is told apart.
    if (app <= 0)
        app = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != app)
        return 1;
    for (;;) {
        MovieReaderRequest request {};
        int fds[2] = { -1, -1 };
        int got = receive(0, request, fds);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the app has gone
        if (request.kind != MovieReaderRequest::Judge)
            continue;
        // A fork whose parent is the app's: nothing but system calls until
        // judge, which sets this process's limits before it reads a byte.
        pid_t child = pid_t(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (child == 0) {
            // The app ending takes the reading with it.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != app)
                _exit(1);
            ::dup2(fds[0], 0);
            ::dup2(fds[1], 1);
            _exit(judge(request));
        }
        ::close(fds[0]);
        // No reading started: the answer pipe closes with nothing said.
        if (child > 0)
            writeLine(fds[1], std::string(MovieReaderChildLine) + std::to_string(child));
        ::close(fds[1]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    MovieReaderRequest request;
    MovieReadingLimits& limits = request.limits;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--serve") == 0) {
            bool parentGiven = i + 2 < argc && std::strcmp(argv[i + 1], "--parent") == 0;
            return serve(parentGiven ? pid_t(std::atoi(argv[i + 2])) : 0);
        }
        if (i + 1 >= argc)
            break;
        std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--memory-mb") == 0)
            limits.memoryBytes = value << 20;
        else if (std::strcmp(argv[i], "--most-memory-mb") == 0)
            limits.mostMemoryBytes = value << 20;
        else if (std::strcmp(argv[i], "--most-cpu-seconds") == 0)
            limits.mostProcessorSeconds = value;
        else
            continue;
        ++i;
    }
    return judge(request);
}
