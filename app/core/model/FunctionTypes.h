#pragma once
// The camera functions, as function controllers, saved sequences and the focus
// helper number them, and the kinds of automation step.

enum class FunctionType : long { None = 0, Focus = 1, Exposure = 2, WhiteBalance = 3, Zoom = 4 };

enum class SequenceStepType : long { Focus = 1, Exposure = 2, WhiteBalance = 3, Zoom = 4, Wait = 5 };
