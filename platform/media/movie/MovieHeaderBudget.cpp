/*
 * Checks an mp4/mov file's header before the demuxer reads it, so that no table or run claims more
 * than the file's bytes can hold. MovieHeaderBudget::check walks the top-level atoms through a
 * FileWindow, a 64 KiB buffer filled by pread. Each atom that holds a header, a track, a fragment
 * or a table goes to a Budget, which enters the known containers, checks that each table's count
 * fits its atom and adds up each track's sample counts. Those sums are held to the file size when
 * a sample table ends; fragment runs are summed over the whole file and checked last.
 */
#include "platform/media/movie/MovieHeaderBudget.h"

#include "platform/media/movie/MovieError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

// Packs four characters big-endian, as they stand in an atom's type field, so `fourcc("moov")` can
// be a case label.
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

// Loops because pread may return fewer bytes than asked; EINTR is retried, while an error or a
// zero-byte read (end of file) fails the whole request.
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
    // Eight bytes are the least an atom header takes: a 32-bit size and a 32-bit type.
    if (available < 8 || end - at < 8)
        return std::nullopt;
    std::uint64_t size = be32(header);
    std::uint64_t headerSize = 8;
    // A size of 1 means a 64-bit size follows the type, making the header 16 bytes; a size of 0
    // means the atom runs to `end`.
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
    // Clamping keeps a child from reaching past its parent: with `at` 100, `end` 150 and a stated
    // size of 80, the atom keeps 50 bytes, payload 108 and payload size 42.
    size = std::min(size, end - at);
    return Atom { be32(header + 4), at + headerSize, size - headerSize };
}

// The file seen through one small buffer: whatever a header claims, reading
// it never holds more of the file than this at once.
class FileWindow {
public:
    // However large a header claims to be, reading it never holds more than this much of the file
    // at once.
    static constexpr std::size_t WindowBytes = 64 * 1024;

    FileWindow(int fd, std::uint64_t fileSize)
        : m_fd(fd)
        , m_fileSize(fileSize)
        , m_buffer(WindowBytes)
    {
    }

    // The `size` bytes (at most 16) at `offset`, or as many as the file has
    // there; false when the file could not be read.
    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t size)
    {
        // Past the end of the file nothing is copied and the caller's bytes stay as they were,
        // which `bytesAt` relies on to see zeros there.
        if (offset >= m_fileSize)
            return true;
        size = std::size_t(std::min<std::uint64_t>(size, m_fileSize - offset));
        // The window is refilled starting at `offset` only when the bytes asked for are not all
        // inside it, so a table read entry by entry costs one pread per 64 KiB.
        if (offset < m_start || offset + size > m_start + m_filled) {
            std::size_t wanted = std::size_t(std::min<std::uint64_t>(WindowBytes, m_fileSize - offset));
            if (!readAt(m_fd, m_buffer.data(), wanted, offset)) {
                m_filled = 0;
                // Once set, the failure stays set, so `check` can tell a read error apart from
                // damage after a whole walk.
                m_failed = true;
                return false;
            }
            m_start = offset;
            m_filled = wanted;
        }
        std::copy_n(m_buffer.data() + (offset - m_start), size, into);
        return true;
    }

    bool failed() const { return m_failed; }

private:
    int m_fd;
    std::uint64_t m_fileSize;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_filled = 0;
    bool m_failed = false;
};

// Keeps only the first damage found; every later step checks `m_damage` and stops, so one error
// never hides another's message.
class Budget {
public:
    Budget(FileWindow& file, std::uint64_t fileSize)
        : m_file(file)
        , m_fileSize(fileSize)
    {
    }

    std::optional<Error> damage() const { return m_damage; }

    static bool isCounted(std::uint32_t type)
    {
        // The containers entered and the tables counted by `visit`.
        static constexpr std::array counted { fourcc("moov"), fourcc("trak"), fourcc("mdia"), fourcc("minf"),
            fourcc("stbl"), fourcc("moof"), fourcc("traf"), fourcc("cmov"), fourcc("stts"), fourcc("ctts"),
            fourcc("stsz"), fourcc("stz2"), fourcc("stsc"), fourcc("stco"), fourcc("co64"), fourcc("stss"),
            fourcc("stps"), fourcc("sbgp"), fourcc("trun") };
        return std::find(counted.begin(), counted.end(), type) != counted.end();
    }

    // One top-level atom, read as `type`; a table standing alone is checked
    // as a track of its own.
    void walkTopLevel(const Atom& atom, std::uint32_t type)
    {
        // Resetting the track and checking it afterwards makes a sample table found at the top
        // level count as a track of its own.
        m_track = Track {};
        visit(Atom { type, atom.payload, atom.size }, 0);
        if (!m_damage)
            checkTrack();
    }

    void fragmentsEnd()
    {
        // Every `trun` sample adds to one sum over the whole file, so a file split into many
        // fragments is held to its size as a whole.
        if (m_fragmentSamples > m_fileSize)
            fail("its fragments count more samples than the file has bytes");
    }

private:
    // Sample counts of the one track being read; `chunkRuns` and `chunkRunCount` mark where its
    // `stsc` entries lie in the file, to be read again by `checkTrack`.
    struct Track {
        std::uint64_t decodingTimes = 0;
        std::uint64_t compositionOffsets = 0;
        std::uint64_t sizes = 0;
        std::uint64_t chunks = 0;
        std::uint64_t chunkRuns = 0; // offset of the stsc entries
        std::uint64_t chunkRunCount = 0;
    };

    void fail(const std::string& why)
    {
        if (!m_damage)
            m_damage = makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie's header is damaged: " + why);
    }

    // Up to 16 bytes at `offset`, zeros beyond the file as beyond a header held whole.
    std::array<std::uint8_t, 16> bytesAt(std::uint64_t offset, std::size_t size)
    {
        // Zero-filled, so that bytes beyond the end of the file read as zeros.
        std::array<std::uint8_t, 16> bytes {};
        if (!m_file.read(offset, bytes.data(), size))
            fail("it could not be read");
        return bytes;
    }

    std::uint32_t be32At(std::uint64_t offset) { return be32(bytesAt(offset, 4).data()); }

    // The atoms between `begin` and `end`.
    void walk(std::uint64_t begin, std::uint64_t end, int depth)
    {
        // Only the few known containers are entered, so the depth stays small.
        if (depth > 8)
            return;
        // Each atom covers at least its 8-byte header, so `at` moves forward every turn and the
        // loop ends.
        std::uint64_t at = begin;
        while (!m_damage && at < end) {
            std::size_t available = std::size_t(std::min<std::uint64_t>(16, end - at));
            auto header = bytesAt(at, available);
            auto atom = atomAt(header.data(), available, at, end);
            if (!atom || m_damage)
                return;
            visit(*atom, depth);
            at = atom->payload + atom->size;
        }
    }

    // Entries of `entrySize` bytes after a full atom's version, flags and count.
    std::optional<std::uint64_t> tableEntries(
        std::uint64_t size, std::uint64_t headerBytes, std::uint64_t entrySize, std::uint64_t count)
    {
        // Dividing rather than multiplying keeps a 32-bit count from overflowing: an atom of 100
        // bytes with an 8-byte header holds at most 11 entries of 8 bytes.
        if (size < headerBytes || count > (size - headerBytes) / entrySize) {
            fail("a sample table overruns its atom");
            return std::nullopt;
        }
        return count;
    }

    std::uint64_t sumOfCounts(std::uint64_t entries, std::uint64_t count, std::uint64_t stride)
    {
        std::uint64_t sum = 0;
        // Both the count and each addend are 32-bit, so one sum stays below 2^64.
        for (std::uint64_t i = 0; i < count && !m_damage; ++i)
            sum += be32At(entries + i * stride);
        return sum;
    }

    void visit(const Atom& atom, int depth)
    {
        const std::uint64_t p = atom.payload;
        const std::uint64_t n = atom.size;
        switch (atom.type) {
        case fourcc("moov"):
        case fourcc("trak"):
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("moof"):
        case fourcc("traf"):
            walk(p, p + n, depth + 1);
            return;
        case fourcc("stbl"): {
            // A new `stbl` begins a new track, checked once its children are all read.
            m_track = Track {};
            walk(p, p + n, depth + 1);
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
            auto count = tableEntries(n, 8, 8, be32At(p + 4));
            if (!count)
                return;
            // Each `stts` or `ctts` entry is a 32-bit sample count and a 32-bit value; only the
            // counts are summed, giving the samples the table describes.
            auto sum = sumOfCounts(p + 8, *count, 8);
            (atom.type == fourcc("stts") ? m_track.decodingTimes : m_track.compositionOffsets) += sum;
            return;
        }
        case fourcc("stsz"): {
            if (n < 12)
                return fail("a sample table is cut short");
            // These are the sample size and the count; a sample size of 0 means one 4-byte size
            // per sample follows, so only then must the entries fit the atom.
            auto fields = bytesAt(p + 4, 8);
            std::uint64_t count = be32(fields.data() + 4);
            if (be32(fields.data()) == 0 && !tableEntries(n, 12, 4, count))
                return;
            m_track.sizes += count;
            return;
        }
        case fourcc("stz2"): {
            if (n < 12)
                return fail("a sample table is cut short");
            auto fields = bytesAt(p, 12);
            std::uint64_t count = be32(fields.data() + 8);
            // Byte 7 is the field size in bits; the entries take `count * bits` bits rounded up to
            // bytes, so 1000 samples of 4 bits need 500 bytes. A 32-bit count times an 8-bit width
            // cannot overflow.
            std::uint64_t bits = fields[7];
            if ((count * bits + 7) / 8 > n - 12)
                return fail("a sample table overruns its atom");
            m_track.sizes += count;
            return;
        }
        case fourcc("stsc"): {
            if (n < 8)
                return fail("a sample table is cut short");
            auto count = tableEntries(n, 8, 12, be32At(p + 4));
            if (count) {
                // The entries' offset is kept rather than their contents, since they can only be
                // turned into samples once the chunk count is known.
                m_track.chunkRuns = p + 8;
                m_track.chunkRunCount = *count;
            }
            return;
        }
        case fourcc("stco"):
        case fourcc("co64"): {
            if (n < 8)
                return fail("a sample table is cut short");
            if (auto count = tableEntries(n, 8, atom.type == fourcc("stco") ? 4 : 8, be32At(p + 4)))
                m_track.chunks += *count;
            return;
        }
        case fourcc("stss"):
        case fourcc("stps"): {
            // Sync sample lists: the demuxer sets aside room for every entry the count claims.
            if (n < 8)
                return fail("a sample table is cut short");
            tableEntries(n, 8, 4, be32At(p + 4));
            return;
        }
        case fourcc("sbgp"): {
            if (n < 12)
                return fail("a sample table is cut short");
            // Version 1 puts a 4-byte grouping parameter before the count, so the count stands at
            // byte 12 rather than 8.
            std::uint64_t header = bytesAt(p, 1)[0] == 1 ? 16 : 12;
            if (n < header)
                return fail("a sample table is cut short");
            tableEntries(n, header, 8, be32At(p + header - 4));
            return;
        }
        case fourcc("trun"): {
            if (n < 8)
                return fail("a fragment run is cut short");
            auto fields = bytesAt(p, 8);
            std::uint32_t flags = be32(fields.data()) & 0xffffff;
            std::uint64_t count = be32(fields.data() + 4);
            // Flag 0x1 (data offset) and 0x4 (first sample flags) add a field each to the run's
            // header; 0x100, 0x200, 0x400 and 0x800 add 4 bytes to each sample. Flags 0x301 give a
            // header of 12 bytes and 8 bytes a sample.
            std::uint64_t header = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
            std::uint64_t perSample = 0;
            for (std::uint32_t flag : { 0x100u, 0x200u, 0x400u, 0x800u })
                perSample += flags & flag ? 4 : 0;
            // A run with no per-sample fields takes no room for its count, so its count is bounded
            // only by `fragmentsEnd`.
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
        // Each `stsc` run covers the chunks from its first chunk up to the next run's first; the
        // last runs through the track's chunk count. With runs (1, 10) and (5, 2) over 8 chunks: 4
        // chunks of 10 and 4 of 2 make 48 samples.
        for (std::uint64_t i = 0; i < t.chunkRunCount && !m_damage; ++i) {
            std::uint64_t run = t.chunkRuns + i * 12;
            std::uint64_t first = be32At(run);
            std::uint64_t perChunk = be32At(run + 4);
            std::uint64_t next = i + 1 < t.chunkRunCount ? be32At(run + 12) : t.chunks + 1;
            // A run whose next first chunk is not past its own covers no chunk and adds nothing.
            if (m_damage || next <= first)
                continue;
            std::uint64_t chunks = next - first;
            // `chunkSamples` never passes the file size, so the subtraction cannot wrap, and
            // dividing keeps `chunks * perChunk` from overflowing.
            if (perChunk && chunks > (m_fileSize - chunkSamples) / perChunk)
                return fail("its chunks count more samples than the file has bytes");
            chunkSamples += chunks * perChunk;
        }
        // Each table's count is held to the file size on its own; they are not compared with one
        // another.
        for (std::uint64_t count : { t.decodingTimes, t.compositionOffsets, t.sizes }) {
            if (count > m_fileSize)
                return fail("a track counts more samples than the file has bytes");
        }
    }

    FileWindow& m_file;
    std::uint64_t m_fileSize;
    std::uint64_t m_fragmentSamples = 0;
    Track m_track;
    std::optional<Error> m_damage;
};

} // namespace

std::optional<Error> MovieHeaderBudget::check(int fd, std::uint64_t fileSize)
{
    FileWindow file(fd, fileSize);
    Budget budget(file, fileSize);
    std::uint64_t headerBytes = 0;
    std::uint64_t at = 0;
    // The atom count is checked before each atom is read, so the ceiling bounds the loop even over
    // a file of empty atoms.
    for (std::uint64_t atoms = 0; at < fileSize; ++atoms) {
        // A ceiling of this app's, not damage: a sound clip of a million fragments passes it.
        if (atoms == MaximumTopLevelAtoms)
            return makeVerdictError(MovieVerdict::TooLarge,
                "it holds more than " + std::to_string(MaximumTopLevelAtoms) + " atoms, the most this app reads");
        std::uint8_t header[16];
        std::size_t available = std::size_t(std::min<std::uint64_t>(16, fileSize - at));
        if (!file.read(at, header, available))
            return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
        auto atom = atomAt(header, available, at, fileSize);
        // Trailing bytes that cannot form an atom end the walk without damage.
        if (!atom)
            break;
        // The demuxer reads any atom it knows wherever it stands, so a track,
        // a fragment or a lone sample table at the top level counts as much
        // as one inside `moov` or `moof`.
        // Free space that starts as a header does (`mvhd`, `cmov`) is read as
        // `moov` by the demuxer, which takes it for a header put aside.
        bool disguisedHeader = false;
        // Only the type of the first child is looked at; an atom too small to hold a child header
        // is left alone.
        if ((atom->type == fourcc("free") || atom->type == fourcc("hoov")) && atom->size >= 8) {
            std::uint8_t child[8];
            if (!file.read(atom->payload, child, 8))
                return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
            disguisedHeader = be32(child + 4) == fourcc("mvhd") || be32(child + 4) == fourcc("cmov");
        }
        if (disguisedHeader || Budget::isCounted(atom->type)) {
            // The whole atom, header included, counts toward the header ceiling, which is checked
            // before its contents are walked.
            headerBytes += atom->payload + atom->size - at;
            if (headerBytes > MaximumHeaderBytes)
                return makeVerdictError(MovieVerdict::TooLarge,
                    "its header is larger than the " + std::to_string(MaximumHeaderBytes >> 20) + " MB this app reads");
            budget.walkTopLevel(*atom, disguisedHeader ? fourcc("moov") : atom->type);
            // A failed read also leaves damage behind, so the read failure is checked first to
            // report it as a read error.
            if (file.failed())
                return makeMovieError(MovieErrorCode::CannotOpenMovie, "The movie could not be read");
            if (auto damage = budget.damage())
                return damage;
        }
        at = atom->payload + atom->size;
    }
    // Fragment runs can lie in any `moof` of the file, so their total is judged only after every
    // top-level atom is walked.
    budget.fragmentsEnd();
    return budget.damage();
}
