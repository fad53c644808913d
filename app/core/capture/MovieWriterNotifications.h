#pragma once
// The movie writer's broadcast: posted on the main thread for each frame a
// timelapse recording keeps, with the frames written so far and the output
// frame rate in a dictionary (the notification's object and user info).

inline constexpr const char* QVMMovieFrameWrittenNotification = "QVMMovieFrameWrittenNotification";
inline constexpr const char* QVMMovieFrameWrittenNotificationInfoCountKey = "QVMMovieFrameWrittenNotificationInfoCountKey";
inline constexpr const char* QVMMovieFrameWrittenNotificationInfoFrameRateKey
    = "QVMMovieFrameWrittenNotificationInfoFrameRateKey";

// Posted on the main thread when the codec Auto gives the next take changes
// with what other programs use of the processors: the screens that name it
// read it again.
inline constexpr const char* AutoVideoCodecChangedNotification = "AutoVideoCodecChangedNotification";
