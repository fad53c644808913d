#pragma once
// RecorderMetrics: the recorder screen's fixed sizes, shared by the code that
// builds its views and the code that places its panels.

namespace RecorderMetrics {

constexpr double HeaderHeight = 40;
constexpr double SideColumnWidth = 104;
// The control panel reaches up under the header, so that closed it is out of sight.
constexpr double ControlPanelHeight = HeaderHeight + 60;
constexpr double FunctionContainerHeight = 140;
// The function container's distance from the bottom edge while open.
constexpr double FunctionContainerBottomInset = 10;
// The memory-slot and audio panels start below the open control panel.
constexpr double SidePanelTop = ControlPanelHeight + 10;
constexpr double QuickZoomLabelTop = HeaderHeight + 10;
constexpr double SidePanelBottomInset = FunctionContainerHeight + FunctionContainerBottomInset + 10;
// The audio panel reaches over the right column, which its safe area leaves clear.
constexpr double AudioContainerWidth = 250 + SideColumnWidth;
constexpr double QuickZoomLabelWidth = 110;
constexpr double QuickZoomLabelHeight = 26;

} // namespace RecorderMetrics
