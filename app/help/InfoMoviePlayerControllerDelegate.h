#pragma once
// InfoMoviePlayerControllerDelegate: told when the tutorial player has
// ended, for whatever reason (the last clip, quit, a failed download).
//
// Threading: main thread only.

class InfoMoviePlayerController;

class InfoMoviePlayerControllerDelegate {
public:
    virtual ~InfoMoviePlayerControllerDelegate() = default;
    virtual void infoMoviePlayerControllerDidFinish(InfoMoviePlayerController& controller) = 0;
};
