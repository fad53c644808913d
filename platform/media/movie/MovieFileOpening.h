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

#include <cstdint>

struct AVCodecContext;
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

// The clip's picture stream: its first video stream that is no still (cover
// art); -1 without one.  Its sound stream likewise.  The details, the
// judge, the player and the thumbnail all take these, so the picture
// described is the one judged and played.
int moviePictureStream(const AVFormatContext* format);
int movieSoundStream(const AVFormatContext* format);

// Threads each decoder decodes on at most: as many as pictures need to keep
// up with the player's clock.  Frame threads each hold their own copy of the
// decoder's state and a picture, so what a picture costs grows with them.
constexpr int MovieDecoderThreads = 4;

// What a stream's header declares of its pictures, and what decoding them
// as the player does may cost: the limits the reader program judges the
// file within follow it, and the app's decoders refuse any picture larger
// than it (a stream that grows past its header after its first picture).
struct MoviePictureBudget {
    int width = 0, height = 0; // as declared; 0 for a stream without pictures
    // One decoded picture at most, in bytes (the declared size rounded up to whole blocks).
    std::uint64_t frameBytes = 0;
    // What a playing decoder may hold: its references, the pictures its
    // threads have in flight, and its state.
    std::uint64_t memoryBytes = 0;
    // Processor seconds to decode the first picture shown as the player does
    // (with those an edit list skips before it), with room for a machine
    // busy with other work.
    int processorSeconds = 0;
    // Frame threads the player decodes on: fewer for large pictures.
    int frameThreads = MovieDecoderThreads;
};
MoviePictureBudget moviePictureBudget(const AVStream* stream);

// How a decoder is used: the player decodes ahead on frame threads, to keep
// up; a single picture (a thumbnail) is decoded on slice threads alone, so
// it holds one picture and its references rather than one per thread.
enum class MovieDecoderUse { Playing, Grabbing };

// Opens the decoder of `stream` as every reader of movies decodes (the
// player, the thumbnails, the reader program that judges outside files),
// so what a file cost its judge is what it then costs the app.  Its
// pictures may be no larger than the stream's budget declares.  Answers 0
// and the decoder in `opened` (freeMovieDecoder frees it), or FFmpeg's error
// number (AVERROR_DECODER_NOT_FOUND: no decoder for the codec).
int openMovieDecoder(const AVStream* stream, MovieDecoderUse use, AVCodecContext** opened);
void freeMovieDecoder(AVCodecContext** decoder);
// Whether the decoder refused a picture larger than its stream's header
// declares: the file is not what it was judged to be.
bool movieDecoderRefusedPicture(const AVCodecContext* decoder);
