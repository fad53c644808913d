#pragma once
// The movie writer's broadcast: posted on the main thread for each frame a
// timelapse recording keeps, with the frames written so far and the output
// frame rate in a dictionary (the notification's object and user info).

inline constexpr const char* QVMMovieFrameWrittenNotification = "QVMMovieFrameWrittenNotification";
inline constexpr const char* QVMMovieFrameWrittenNotificationInfoCountKey = "QVMMovieFrameWrittenNotificationInfoCountKey";
inline constexpr const char* QVMMovieFrameWrittenNotificationInfoFrameRateKey
    = "QVMMovieFrameWrittenNotificationInfoFrameRateKey";
