#include "platform/media/movie/MovieHeaderBudget.h"

#include "platform/media/movie/MovieError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint64_t be64(const std::uint8_t* p)
{
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

bool readAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        ssize_t got = ::pread(fd, into, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

struct Atom {
    std::uint32_t type = 0;
    std::uint64_t payload = 0; // offset of the payload
    std::uint64_t size = 0; // bytes of the payload
};

// The atom whose header starts at `at` (`header` holds what there is of its
// first 16 bytes), clamped to `end` as the demuxer clamps it; nothing where
// no atom can stand.
std::optional<Atom> atomAt(const std::uint8_t* header, std::size_t available, std::uint64_t at, std::uint64_t end)
{
    if (available < 8 || end - at < 8)
        return std::nullopt;
    std::uint64_t size = be32(header);
    std::uint64_t headerSize = 8;
    if (size == 1) {
        if (available < 16 || end - at < 16)
            return std::nullopt;
        size = be64(header + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < headerSize)
        return std::nullopt;
    size = std::min(size, end - at);
    return Atom { be32(header + 4), at + headerSize, size - headerSize };
}

class Budget {
public:
    explicit Budget(std::uint64_t fileSize)
        : m_fileSize(fileSize)
    {
    }

    std::optional<Error> damage() const { return m_damage; }

    // The atoms between `begin` and `end` of a header held in memory.
    void walk(const std::vector<std::uint8_t>& bytes, std::uint64_t begin, std::uint64_t end, int depth)
    {
        // Only the few known containers are entered, so the depth stays small.
        if (depth > 8)
            return;
        std::uint64_t at = begin;
        while (!m_damage && at < end) {
            auto atom = atomAt(bytes.data() + at, std::size_t(std::min<std::uint64_t>(16, end - at)), at, end);
            if (!atom)
                return;
            visit(bytes, *atom, depth);
            at = atom->payload + atom->size;
        }
    }

    static bool isCounted(std::uint32_t type)
    {
        // The containers entered and the tables counted by `visit`.
        static constexpr std::array counted { fourcc("moov"), fourcc("trak"), fourcc("mdia"), fourcc("minf"),
            fourcc("stbl"), fourcc("moof"), fourcc("traf"), fourcc("cmov"), fourcc("stts"), fourcc("ctts"),
            fourcc("stsz"), fourcc("stz2"), fourcc("stsc"), fourcc("stco"), fourcc("co64"), fourcc("stss"),
            fourcc("stps"), fourcc("sbgp"), fourcc("trun") };
        return std::find(counted.begin(), counted.end(), type) != counted.end();
    }

    // One top-level atom held whole in memory; a table standing alone is
    // checked as a track of its own.
    void walkTopLevel(const std::vector<std::uint8_t>& bytes, std::uint64_t size)
    {
        m_track = Track {};
        walk(bytes, 0, size, 0);
        if (!m_damage)
            checkTrack();
    }

    void fragmentsEnd()
    {
        if (m_fragmentSamples > m_fileSize)
            fail("its fragments count more samples than the file has bytes");
    }

private:
    struct Track {
        std::uint64_t decodingTimes = 0;
        std::uint64_t compositionOffsets = 0;
        std::uint64_t sizes = 0;
        std::uint64_t chunks = 0;
        const std::uint8_t* chunkRuns = nullptr; // stsc entries
        std::uint64_t chunkRunCount = 0;
    };

    void fail(const std::string& why)
    {
        if (!m_damage)
            m_damage = makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie's header is damaged: " + why);
    }

    // Entries of `entrySize` bytes after a full atom's version, flags and count.
    std::optional<std::uint64_t> tableEntries(
        std::uint64_t size, std::uint64_t headerBytes, std::uint64_t entrySize, std::uint64_t count)
    {
        if (size < headerBytes || count > (size - headerBytes) / entrySize) {
            fail("a sample table overruns its atom");
            return std::nullopt;
        }
        return count;
    }

    std::uint64_t sumOfCounts(const std::uint8_t* entries, std::uint64_t count, std::uint64_t stride)
    {
        std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            sum += be32(entries + i * stride);
        return sum;
    }

    void visit(const std::vector<std::uint8_t>& bytes, const Atom& atom, int depth)
    {
        const std::uint8_t* p = bytes.data() + atom.payload;
        std::uint64_t n = atom.size;
        switch (atom.type) {
        case fourcc("moov"):
        case fourcc("trak"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("moof"):
        case fourcc("traf"):
            walk(bytes, atom.payload, atom.payload + n, depth + 1);
            return;
        case fourcc("stbl"): {
            m_track = Track {};
            walk(bytes, atom.payload, atom.payload + n, depth + 1);
            checkTrack();
            return;
        }
        case fourcc("cmov"):
            // A compressed header would unfold beyond what is checked here.
            fail("it is compressed");
            return;
        case fourcc("stts"):
        case fourcc("ctts"): {
            if (n < 8)
                return fail("a sample table is cut short");
            auto count = tableEntries(n, 8, 8, be32(p + 4));
            if (!count)
                return;
            auto sum = sumOfCounts(p + 8, *count, 8);
            (atom.type == fourcc("stts") ? m_track.decodingTimes : m_track.compositionOffsets) += sum;
            return;
        }
        case fourcc("stsz"): {
            if (n < 12)
                return fail("a sample table is cut short");
            std::uint64_t count = be32(p + 8);
            if (be32(p + 4) == 0 && !tableEntries(n, 12, 4, count))
                return;
            m_track.sizes += count;
            return;
        }
        case fourcc("stz2"): {
            if (n < 12)
                return fail("a sample table is cut short");
            std::uint64_t count = be32(p + 8);
            std::uint64_t bits = p[7];
            if ((count * bits + 7) / 8 > n - 12)
                return fail("a sample table overruns its atom");
            m_track.sizes += count;
            return;
        }
        case fourcc("stsc"): {
            if (n < 8)
                return fail("a sample table is cut short");
            auto count = tableEntries(n, 8, 12, be32(p + 4));
            if (count) {
                m_track.chunkRuns = p + 8;
                m_track.chunkRunCount = *count;
            }
            return;
        }
        case fourcc("stco"):
        case fourcc("co64"): {
            if (n < 8)
                return fail("a sample table is cut short");
            if (auto count = tableEntries(n, 8, atom.type == fourcc("stco") ? 4 : 8, be32(p + 4)))
                m_track.chunks += *count;
            return;
        }
        case fourcc("stss"):
        case fourcc("stps"): {
            // Sync sample lists: the demuxer sets aside room for every entry the count claims.
            if (n < 8)
                return fail("a sample table is cut short");
            tableEntries(n, 8, 4, be32(p + 4));
            return;
        }
        case fourcc("sbgp"): {
            if (n < 12)
                return fail("a sample table is cut short");
            std::uint64_t header = p[0] == 1 ? 16 : 12;
            if (n < header)
                return fail("a sample table is cut short");
            tableEntries(n, header, 8, be32(p + header - 4));
            return;
        }
        case fourcc("trun"): {
            if (n < 8)
                return fail("a fragment run is cut short");
            std::uint32_t flags = be32(p) & 0xffffff;
            std::uint64_t count = be32(p + 4);
            std::uint64_t header = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
            std::uint64_t perSample = 0;
            for (std::uint32_t flag : { 0x100u, 0x200u, 0x400u, 0x800u })
                perSample += flags & flag ? 4 : 0;
            if (perSample && !tableEntries(n, header, perSample, count))
                return;
            m_fragmentSamples += count;
            return;
        }
        default:
            return;
        }
    }

    void checkTrack()
    {
        const Track& t = m_track;
        std::uint64_t chunkSamples = 0;
        for (std::uint64_t i = 0; i < t.chunkRunCount && !m_damage; ++i) {
            const std::uint8_t* run = t.chunkRuns + i * 12;
            std::uint64_t first = be32(run);
            std::uint64_t perChunk = be32(run + 4);
            std::uint64_t next = i + 1 < t.chunkRunCount ? be32(run + 12) : t.chunks + 1;
            if (next <= first)
                continue;
            std::uint64_t chunks = next - first;
            if (perChunk && chunks > (m_fileSize - chunkSamples) / perChunk)
                return fail("its chunks count more samples than the file has bytes");
            chunkSamples += chunks * perChunk;
        }
        for (std::uint64_t count : { t.decodingTimes, t.compositionOffsets, t.sizes }) {
            if (count > m_fileSize)
                return fail("a track counts more samples than the file has bytes");
        }
    }

    std::uint64_t m_fileSize;
    std::uint64_t m_fragmentSamples = 0;
    Track m_track;
    std::optional<Error> m_damage;
};

} // namespace

std::optional<Error> MovieHeaderBudget::check(int fd, std::uint64_t fileSize)
{
    Budget budget(fileSize);
    std::uint64_t headerBytes = 0;
    std::uint64_t at = 0;
    for (std::uint64_t atoms = 0; at < fileSize; ++atoms) {
        if (atoms == MaximumTopLevelAtoms)
            return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie's header is damaged: too many atoms");
        std::uint8_t header[16];
        std::size_t available = std::size_t(std::min<std::uint64_t>(16, fileSize - at));
        if (!readAt(fd, header, available, at))
            return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
        auto atom = atomAt(header, available, at, fileSize);
        if (!atom)
            break;
        // The demuxer reads any atom it knows wherever it stands, so a track,
        // a fragment or a lone sample table at the top level counts as much
        // as one inside `moov` or `moof`.
        // Free space that starts as a header does (`mvhd`, `cmov`) is read as
        // `moov` by the demuxer, which takes it for a header put aside.
        bool disguisedHeader = false;
        if ((atom->type == fourcc("free") || atom->type == fourcc("hoov")) && atom->size >= 8) {
            std::uint8_t child[8];
            if (!readAt(fd, child, 8, atom->payload))
                return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
            disguisedHeader = be32(child + 4) == fourcc("mvhd") || be32(child + 4) == fourcc("cmov");
        }
        if (disguisedHeader || Budget::isCounted(atom->type)) {
            std::uint64_t whole = atom->payload + atom->size - at;
            headerBytes += whole;
            if (headerBytes > MaximumHeaderBytes)
                return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie's header is larger than it can read");
            // Read whole, its own header too (the walk's offsets are its own), with room for a last header.
            std::vector<std::uint8_t> bytes(std::size_t(whole) + 16, 0);
            if (!readAt(fd, bytes.data(), std::size_t(whole), at))
                return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
            if (disguisedHeader)
                std::copy_n("moov", 4, bytes.begin() + 4);
            budget.walkTopLevel(bytes, whole);
            if (auto damage = budget.damage())
                return damage;
        }
        at = atom->payload + atom->size;
    }
    budget.fragmentsEnd();
    return budget.damage();
}
