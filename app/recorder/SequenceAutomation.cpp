/*
 * Answers the automation line "panel sequence" with a single "ok …" reply built from the sequence
 * panel's live state. If the recorder's sequence controller is not a SequenceViewController, it
 * replies with an error instead. `handles` checks only the first two whitespace-separated words,
 * so trailing words still match.
 */
#include "app/recorder/SequenceAutomation.h"

#include "app/core/model/SequenceStep.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/RecorderSurface.h"
#include "app/recorder/SequenceViewController.h"
#include "platform/ui/Button.h"

#include <sstream>

bool SequenceAutomation::handles(const std::string& line)
{
    // Splitting is on whitespace; a line of fewer than two words leaves `second` empty, so it
    // never matches.
    std::istringstream in(line);
    std::string first, second;
    in >> first >> second;
    return first == "panel" && second == "sequence";
}

void SequenceAutomation::perform(RecorderSurface& recorder, const std::function<void(const std::string&)>& reply)
{
    auto panel = std::dynamic_pointer_cast<SequenceViewController>(recorder.sequenceViewController());
    if (!panel) {
        reply("error no sequence panel");
        return;
    }
    std::ostringstream out;
    auto& controller = panel->activeFunctionController();
    std::string order;
    // Without an active controller, `order` stays empty and `steps` reports 0; with step types 2
    // then 0, `order` reads "2,0".
    if (controller)
        for (auto& step : controller->sequenceStepsArray())
            order += (order.empty() ? "" : ",") + std::to_string(static_cast<int>(step->sequenceStepType()));
    out << "ok open=" << (recorder.isSequenceViewControllerHidden() ? 0 : 1) << " mode=" << panel->displayMode()
        << " steps=" << (controller ? controller->sequenceStepsArray().size() : 0) << " rows=" << panel->numberOfRows()
        << " order=" << order << " saved=" << panel->loadSequenceButton().currentTitle().value_or("")
        << " alpha=" << panel->view()->alpha();
    reply(out.str());
}
