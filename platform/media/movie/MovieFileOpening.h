#pragma once
// Internal to the movie module: the one way a movie file is handed to
// FFmpeg's demuxer and its streams to FFmpeg's decoders, shared by the app's readers (openMovieForReading) and
// the reader program that judges outside files apart from the app
// (reader/MovieReaderMain.cpp), so both read a file alike.  It needs FFmpeg
// and the C library alone, as the reader program links nothing else.
//
// Only the mov/mp4 demuxer reads, through the one descriptor given (no
// playlist or other format in disguise, no reference to another file), with
// bounded probing and at most 64 streams.
//
// Threading: any thread; a context is used by one thread at a time.

#include "platform/media/movie/reader/MovieReaderRequest.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVFormatContext;
struct AVStream;

// Opens the movie read through `fd`, a regular file of `size` bytes, and
// reads its header, which may take `headerNanoseconds` of the calling
// thread's processor time.  The descriptor belongs to the context from then
// on, also when opening fails (it is closed then).  Answers 0 and the context
// in `opened`, or FFmpeg's error number (AVERROR_EXIT: out of time, wherever
// the demuxer was).
int openMovieDescriptor(int fd, std::int64_t size, std::int64_t headerNanoseconds, AVFormatContext** opened);

// Closes a context of openMovieDescriptor with its reader and descriptor.
void closeMovieDescriptor(AVFormatContext* context);

// Reads the index of every fragment within the file's bytes: a file whose
// `sidx` covers its fragments has only its first read with its header, the
// others as play reaches them.  Only the fragments' headers are read, no
// sample; every stream is left discarded.
void readEveryMovieFragmentIndex(AVFormatContext* format);

// The clip's picture stream: its first video stream that is no still (cover
// art); -1 without one.  Its sound stream likewise.  The details, the
// judge, the player and the thumbnail all take these, so the picture
// described is the one judged and played.
int moviePictureStream(const AVFormatContext* format);
int movieSoundStream(const AVFormatContext* format);

// Threads each decoder decodes on at most: as many as pictures need to keep
// up with the player's clock.  Frame threads each hold their own copy of the
// decoder's state and pictures, so what a picture costs grows with them.
constexpr int MovieDecoderThreads = 4;

// What the app lets one clip's playing decoder take beyond what any file is
// read within (the app's reading limits): its pictures, its frame threads'
// and its state.  A clip whose pictures need more is too large for the app;
// within it, a player decodes on as many frame threads as fit.
constexpr std::uint64_t MovieClipPictureBytes
    = MovieReadingLimits {}.mostMemoryBytes - MovieReadingLimits {}.memoryBytes;

// What a stream's header and parameter sets declare of its pictures, and
// what decoding them as the player does may hold: the memory the reader
// program judges the file within follows it, and the app's decoders hold
// no more than it (a stream that grows past its header after its first
// picture, or keeps more pictures than it declared, is refused).
//
// A stream whose header leaves its picture size to the decoder (FFmpeg reads
// MPEG-4 Part 2 and H.263 so) is held to the largest picture its codec may
// state, within what a clip may take, and to the pictures its codec keeps;
// its decoders then hold every picture to the size of the first.
struct MoviePictureBudget {
    int width = 0, height = 0; // as declared; 0 for a stream without pictures or without a size declared
    // One decoded picture at most, in bytes (the declared size rounded up to whole blocks).
    std::uint64_t frameBytes = 0;
    // Pictures a playing decoder holds at most at once: those its parameter
    // sets declare it keeps (references, those held back to be shown in
    // order, the one decoded), its frame threads', and the one shown.
    int picturesHeld = 0;
    // What a playing decoder may hold: those pictures and its state.
    std::uint64_t memoryBytes = 0;
    // Frame threads the player decodes on: as many as `allowedBytes` holds.
    int frameThreads = MovieDecoderThreads;
};
MoviePictureBudget moviePictureBudget(const AVStream* stream, std::uint64_t allowedBytes = MovieClipPictureBytes);
// The budget of `stream` as if its header declared pictures of `width` by
// `height`: what its first picture proves of a stream that declares none.
MoviePictureBudget moviePictureBudgetOfSize(
    const AVStream* stream, int width, int height, std::uint64_t allowedBytes = MovieClipPictureBytes);

// How a decoder is used: the player decodes ahead on frame threads, to keep
// up; a single picture (a thumbnail) is decoded on slice threads alone, so
// it holds one picture and its references rather than one per thread.
enum class MovieDecoderUse { Playing, Grabbing };

// Opens the decoder of `stream` as every reader of movies decodes (the
// player, the thumbnails, the reader program that judges outside files),
// so what a file cost its judge is what it then costs the app.  Its
// pictures come from a counted allocator: none larger than the stream's
// budget declares, no more alive at once than it holds.  A decoder that
// allocates its pictures itself is used only where it can be held to the
// same (AV1's, by its largest picture and its threads).  Sound frames are
// held likewise, to the channels the stream declares and to a second of its
// samples (no fewer than 65,536): a sound decoder whose configuration
// declares longer frames is not opened (AVERROR(ERANGE)).  Answers 0 and the
// decoder in `opened` (freeMovieDecoder frees it), or FFmpeg's error number
// (AVERROR_DECODER_NOT_FOUND: no decoder for the codec this app can bound).
int openMovieDecoder(const AVStream* stream, MovieDecoderUse use, AVCodecContext** opened);
void freeMovieDecoder(AVCodecContext** decoder);
// avcodec_send_packet and avcodec_receive_frame, noting a picture that a
// decoder allocating its own refused for its size.
int sendMoviePacket(AVCodecContext* decoder, const AVPacket* packet);
int receiveMovieFrame(AVCodecContext* decoder, AVFrame* frame);
// Whether the decoder refused a picture larger than its stream's header
// declares, or one more than it may hold, or a sound frame past its bound:
// the file is not what it was judged to be.
bool movieDecoderRefusedPicture(const AVCodecContext* decoder);
