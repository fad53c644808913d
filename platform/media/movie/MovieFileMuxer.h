#pragma once
// MovieFileMuxer: the QuickTime file behind an AssetWriter.  It creates the
// file exclusively (an existing file is never touched), takes one track per
// opened encoder, holds packets back until every track is known and the
// header is out, and finishes with the index, a sync to disk and a close.
// A file that never got its header is removed again, so an abandoned writer
// leaves nothing behind.
//
// The file is written in fragments of at most a second, each handed to the
// system as soon as it is complete, so a process that dies mid-take leaves
// a movie that plays up to its last fragment.  When a write fails (a full
// disk) the file is cut back to the end of the last whole fragment, so what
// was recorded before stays playable.  MovieRemuxer turns the fragments into
// a plain movie with one index once the file is finished.  A sound track's
// encoder priming (AAC) starts at zero in the fragments, the picture's first
// frame too; the plain movie puts the priming back before zero.
//
// Threading: one thread at a time (the writer's encoder thread after start).

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/Error.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

class MovieFileMuxer {
public:
    static ErrorOr<std::unique_ptr<MovieFileMuxer>> create(const std::string& path);
    ~MovieFileMuxer();
    MovieFileMuxer(const MovieFileMuxer&) = delete;
    MovieFileMuxer& operator=(const MovieFileMuxer&) = delete;

    // A track for an opened encoder, before the header.  Its packets come in
    // the encoder's time base, which is also the track's timescale.
    ErrorOr<int> addTrack(
        const AVCodecContext* encoder, std::uint32_t sampleDescriptionTag, const AffineTransform& transform);
    ErrorOr<void> writeHeader();
    bool hasWrittenHeader() const { return m_headerWritten; }

    // Takes the packet's payload (the packet is left empty).
    ErrorOr<void> writePacket(int track, AVPacket* packet);

    // Index, trailer, sync and close.  Without a header there is nothing to
    // finish.  After a failed write the file keeps its whole fragments only.
    ErrorOr<void> finish();

    // The longest a fragment grows before it is written out.
    static constexpr std::int64_t FragmentMicroseconds = 1'000'000;

    const std::string& path() const { return m_path; }

    // Room the next fragment may need on disk: the largest fragment written
    // so far, or the one being gathered when it is larger.
    std::int64_t nextFragmentBytes() const { return std::max(m_largestFragment, m_bytesGathered); }
    // The bytes on disk in whole fragments (with the header).
    std::int64_t wholeFragmentsBytes() const { return m_wholeFragmentsSize; }

private:
    MovieFileMuxer(std::string path, int fd);
    ErrorOr<void> write(int track, AVPacket* packet);
    void closeFile();
    void noteWrittenUpToHere();
    void cutBackToLastWholeFragment();

    struct EncoderTimeBase {
        int num;
        int den;
    };
    std::string m_path;
    int m_fd = -1;
    AVFormatContext* m_context = nullptr;
    std::vector<EncoderTimeBase> m_timeBases;
    std::vector<std::int64_t> m_primings; // added to a track's times, in its encoder's time base
    std::vector<std::pair<int, AVPacket*>> m_heldPackets;
    bool m_headerWritten = false;
    bool m_finished = false;
    // The file's size after the last write that completed a fragment.
    std::int64_t m_wholeFragmentsSize = 0;
    std::int64_t m_largestFragment = 0;
    std::int64_t m_bytesGathered = 0; // samples given since the file last grew
};
