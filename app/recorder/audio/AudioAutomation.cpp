/*
 * Runs audio automation lines against an AudioViewController and answers each with one text line.
 * handles checks only the first two words. perform dispatches on the verb: plug and unplug go to a
 * process-wide plugger installed by setDevicePlugger, volume goes to the audio session, show and
 * hide go to the panel, and a line starting with "panel" gets state's key=value snapshot.
 */
#include "app/recorder/audio/AudioAutomation.h"

#include "app/recorder/audio/AudioViewController.h"
#include "app/recorder/audio/AudioViewControllerDelegate.h"
#include "app/recorder/audio/InputRouteViewController.h"
#include "platform/audio/AudioEngine.h"
#include "platform/foundation/NumberText.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"

#include <map>
#include <optional>
#include <sstream>

namespace {

AudioAutomation::DevicePlugger& devicePlugger()
{
    // A function-local static, shared by setDevicePlugger and perform, that stays an empty
    // function until one is installed.
    static AudioAutomation::DevicePlugger plugger;
    return plugger;
}

std::string word(std::string text)
{
    // Keeps every value a single whitespace-separated token in the state line, so "Built-In
    // Microphone" becomes "Built-In_Microphone".
    for (auto& c : text) {
        if (c == ' ')
            c = '_';
    }
    return text;
}

}

void AudioAutomation::setDevicePlugger(DevicePlugger plugger) { devicePlugger() = std::move(plugger); }

bool AudioAutomation::handles(const std::string& line)
{
    std::istringstream in(line);
    std::string first, second;
    in >> first >> second;
    // Words after the second are ignored, and a bare "audio" qualifies on its own.
    return first == "audio" || (first == "panel" && second == "audio");
}

void AudioAutomation::perform(const std::string& line, AudioViewController* panel, std::function<void(const std::string&)> reply)
{
    std::istringstream in(line);
    std::string first, verb, argument;
    in >> first >> verb >> argument;
    // Checked before the "panel" branch, so a state request without a panel also gets an error.
    if (!panel) {
        reply("error no audio panel");
        return;
    }
    // perform does not look at the second word here; restricting this to "panel audio" is left to
    // handles.
    if (first == "panel") {
        reply("ok " + state(*panel));
        return;
    }
    auto session = panel->audioSession();
    if (verb == "plug" || verb == "unplug") {
        if (!devicePlugger()) {
            reply("error no simulated device " + argument);
            return;
        }
        auto done = devicePlugger()(argument, verb == "plug");
        reply(done.isError() ? "error " + done.error().localizedDescription : "ok");
    } else if (verb == "volume") {
        // Parsed with bounds 0 and 1. On failure the reply carries the parser's description and
        // the session volume is left as it was.
        auto volume = NumberText::parse(argument, 0, 1);
        if (volume.isError()) {
            reply("error volume needs a number from 0 to 1: " + volume.error().localizedDescription);
            return;
        }
        auto set = session->setOutputVolume(float(volume.value()));
        reply(set.isError() ? "error " + set.error().localizedDescription : "ok");
    } else if (verb == "show" || verb == "hide") {
        if (!argument.empty() && argument != "fully") {
            reply("error unknown option " + argument);
            return;
        }
        bool fully = argument == "fully";
        // reply is captured by value so it outlives this call; the answer arrives only when the
        // panel runs the completion after its animation.
        auto done = [reply] { reply("ok"); };
        if (verb == "show")
            panel->show(true, fully, done);
        else
            panel->hide(true, fully, done);
    } else {
        reply("error unknown audio command " + verb);
    }
}

std::string AudioAutomation::state(AudioViewController& panel)
{
    auto route = panel.audioSession()->currentRoute();
    auto delegate = panel.delegate();
    // The panel counts as open only with a delegate that does not report it hidden, and options
    // are counted only while it is open. Empty route lists give empty words, and a missing picker
    // reports 0 rows.
    bool open = delegate && !delegate->audioViewControllerIsHidden(panel);
    auto* picker = panel.inputRouteController().get();
    std::ostringstream out;
    out << "open=" << (open ? 1 : 0) << " options=" << (open && !panel.audioOptionsHidden() ? 1 : 0)
        << " input=" << word(route.inputs.empty() ? "" : route.inputs.front().portName())
        << " count=" << panel.externalInputCountLabel()->text() << " gain=" << panel.inputGainModeLabel()->text()
        << " monitoring=" << panel.headphoneControl()->selectedSegmentIndex()
        << " monitoringEnabled=" << (panel.headphoneControl()->isEnabled() ? 1 : 0)
        << " engine=" << (panel.audioEngine() && panel.audioEngine()->isRunning() ? 1 : 0)
        << " output=" << word(route.outputs.empty() ? "" : route.outputs.front().portName())
        << " volume=" << panel.volumeImageName()
        << " meterUpdates=" << panel.audioLevelController()->updateCount() << " picker=" << (picker ? 1 : 0)
        << " pickerRows=" << (picker ? picker->numberOfRows() : 0);
    return out.str();
}
