#pragma once
// AudioAutomation: the automation words of the audio panel, for end-to-end
// tests and scripted screenshots (see RecorderAutomation):
//
//     audio plug|unplug headset|headphones|lineIn|bluetooth|usb|car
//                                    a simulated device comes or goes
//     audio volume V                 the hardware volume buttons (0...1)
//     audio show|hide [fully]        the panel's show and hide, answered when done
//     panel audio                    ok open= options= input= count= gain=
//                                    monitoring= monitoringEnabled= engine=
//                                    output= volume= meterUpdates= picker=
//                                    pickerRows= (spaces in values as "_")
//
// Devices can only be plugged where the app's assembly provides a plugger
// (main.cpp does for the simulated audio session); without one the plug words
// answer an error.
//
// Threading: main thread only.

#include "platform/foundation/Error.h"

#include <functional>
#include <string>

class AudioViewController;

class AudioAutomation {
public:
    AudioAutomation() = delete;

    // Whether `line` is one of the words above.
    static bool handles(const std::string& line);
    // Runs one of them; `reply` gets the answer line, at once or when the panel has moved.
    static void perform(const std::string& line, AudioViewController* panel, std::function<void(const std::string&)> reply);
    static std::string state(AudioViewController& panel);

    // Plugs (true) or unplugs (false) the device with that name, for `audio plug|unplug`.
    using DevicePlugger = std::function<ErrorOr<void>(const std::string& name, bool plug)>;
    static void setDevicePlugger(DevicePlugger plugger);
};
