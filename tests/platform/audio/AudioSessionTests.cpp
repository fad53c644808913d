/*
 * Checks AudioSession against a simulated backend whose devices the tests plug and unplug. It
 * covers how the current route follows new devices, the category, and the preferred input, output
 * and data source. It also covers which route changes are announced with which reason, and the
 * limits on gain, volume, activation and record permission. The fixture sets PlayAndRecord with
 * mixing, Bluetooth and speaker-by-default options, then collects the reason of every route-change
 * notification into `reasons`, in order. Each test builds its own backend and session.
 */
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Backend = SimulatedAudioSessionBackend;
using Reason = AudioSessionRouteChangeReason;
using Pattern = AudioSessionPolarPattern;

class AudioSessionTest : public ::testing::Test {
protected:
    // The category is set before the observer is added, so its change never reaches `reasons` and
    // every test starts with an empty list.
    AudioSessionTest()
    {
        (void)session->setCategory(AudioSessionCategory::PlayAndRecord,
            AudioSessionCategoryOptionMixWithOthers | AudioSessionCategoryOptionAllowBluetooth
                | AudioSessionCategoryOptionDefaultToSpeaker);
        m_token = NotificationCenter::defaultCenter().addObserver(
            AudioSessionRouteChangeNotification, session, [this](const Notification& n) {
                // With the key missing, toInteger(-1) gives -1, so such a notification still lands
                // in `reasons` and breaks any expected list.
                reasons.push_back(static_cast<Reason>(n.userInfo[AudioSessionRouteChangeReasonKey].toInteger(-1)));
            });
    }

    // Empty when the route has no input, as under Playback; only the first port of the route is
    // compared.
    std::string inputUID() const
    {
        auto route = session->currentRoute();
        return route.inputs.empty() ? "" : route.inputs.front().UID();
    }
    std::string outputUID() const
    {
        auto route = session->currentRoute();
        return route.outputs.empty() ? "" : route.outputs.front().UID();
    }

    // Declared first, so the environment is made before the backend and session and destroyed
    // after them.
    TestEnvironment environment;
    std::shared_ptr<Backend> backend = Backend::create();
    std::shared_ptr<AudioSession> session = AudioSession::create(backend);
    std::vector<Reason> reasons;

private:
    ObserverToken m_token;
};

TEST_F(AudioSessionTest, PluggingAndUnpluggingMoveTheRouteWithReasons)
{
    EXPECT_EQ(inputUID(), "BuiltInMicrophone");
    EXPECT_EQ(outputUID(), "BuiltInSpeaker");

    ASSERT_FALSE(backend->plug(Backend::Device::wiredHeadset()).isError());
    auto route = session->currentRoute();
    ASSERT_EQ(route.inputs.size(), 1u);
    EXPECT_EQ(route.inputs[0].portType(), AudioSessionPortType::HeadsetMic);
    EXPECT_EQ(route.outputs[0].portType(), AudioSessionPortType::Headphones);

    // The newest input takes the input even though it brings no output of its own.
    ASSERT_FALSE(backend->plug(Backend::Device::lineIn()).isError());
    EXPECT_EQ(inputUID(), "LineIn");
    EXPECT_EQ(outputUID(), "WiredHeadset"); // line in has no output

    // Available inputs list the built-in microphone first, then devices in the order they were
    // plugged.
    auto available = session->availableInputs();
    ASSERT_EQ(available.size(), 3u);
    EXPECT_EQ(available[0].portType(), AudioSessionPortType::BuiltInMic);
    EXPECT_EQ(available[1].UID(), "WiredHeadset");
    EXPECT_EQ(available[2].UID(), "LineIn");

    // Unplugging falls back to the previously plugged device, not straight to the built-in one.
    ASSERT_FALSE(backend->unplug("LineIn").isError());
    EXPECT_EQ(inputUID(), "WiredHeadset");
    ASSERT_FALSE(backend->unplug("WiredHeadset").isError());
    EXPECT_EQ(inputUID(), "BuiltInMicrophone");
    EXPECT_EQ(outputUID(), "BuiltInSpeaker");

    // One reason for each of the four plugs and unplugs.
    EXPECT_EQ(reasons,
        (std::vector { Reason::NewDeviceAvailable, Reason::NewDeviceAvailable, Reason::OldDeviceUnavailable,
            Reason::OldDeviceUnavailable }));

    // Unplugging something absent or built in, and plugging the same device twice, are refused;
    // only the one accepted headphones plug adds a fifth reason.
    EXPECT_EQ(backend->unplug("LineIn").error().code, AudioErrorPortUnavailable);
    EXPECT_EQ(backend->unplug("BuiltInMicrophone").error().code, AudioErrorInvalidValue);
    ASSERT_FALSE(backend->plug(Backend::Device::headphones()).isError());
    EXPECT_EQ(backend->plug(Backend::Device::headphones()).error().code, AudioErrorInvalidValue);
    EXPECT_EQ(reasons.size(), 5u);
}

TEST_F(AudioSessionTest, CategoryDecidesInputsAndOutputs)
{
    // Setting the category again without the fixture's options drops DefaultToSpeaker, which moves
    // the output to the receiver and counts as a category change although the category stays
    // PlayAndRecord.
    ASSERT_FALSE(session->setCategory(AudioSessionCategory::PlayAndRecord).isError());
    EXPECT_EQ(outputUID(), "BuiltInReceiver");
    EXPECT_EQ(reasons, std::vector { Reason::CategoryChange });

    ASSERT_FALSE(session->setCategory(AudioSessionCategory::PlayAndRecord).isError());
    EXPECT_EQ(reasons.size(), 1u); // no change, no notification

    // Playback has no input, so gain, data sources and choosing a source all become unavailable.
    ASSERT_FALSE(session->setCategory(AudioSessionCategory::Playback).isError());
    EXPECT_TRUE(session->currentRoute().inputs.empty());
    EXPECT_EQ(outputUID(), "BuiltInSpeaker");
    EXPECT_FALSE(session->isInputGainSettable());
    EXPECT_TRUE(session->inputDataSources().empty());
    EXPECT_EQ(session->setInputDataSource(std::nullopt).error().code, AudioErrorPortUnavailable);

    // Record brings the built-in input back and leaves the route with no output.
    ASSERT_FALSE(session->setCategory(AudioSessionCategory::Record).isError());
    EXPECT_EQ(inputUID(), "BuiltInMicrophone");
    EXPECT_TRUE(session->currentRoute().outputs.empty());
}

TEST_F(AudioSessionTest, PreferredInputWinsUntilANewDeviceArrives)
{
    ASSERT_FALSE(backend->plug(Backend::Device::usbAudioInterface()).isError());
    EXPECT_EQ(inputUID(), "USBAudioInterface");

    auto builtIn = session->availableInputs().front();
    // Preferring the built-in microphone moves only the input; the USB interface keeps the output.
    ASSERT_FALSE(session->setPreferredInput(builtIn).isError());
    EXPECT_EQ(inputUID(), "BuiltInMicrophone");
    EXPECT_EQ(outputUID(), "USBAudioInterface");
    ASSERT_TRUE(session->preferredInput());
    EXPECT_EQ(session->preferredInput()->UID(), "BuiltInMicrophone");

    // Preferring what is already current changes nothing and says nothing.
    reasons.clear();
    ASSERT_FALSE(session->setPreferredInput(builtIn).isError());
    EXPECT_TRUE(reasons.empty());

    // A newly plugged device takes the input and clears the preference.
    ASSERT_FALSE(backend->plug(Backend::Device::wiredHeadset()).isError());
    EXPECT_EQ(inputUID(), "WiredHeadset");
    EXPECT_FALSE(session->preferredInput());

    // A port that went away cannot be preferred.
    auto usb = session->availableInputs()[1];
    // `usb` was read while the interface was plugged; once it is gone, preferring it is refused
    // and the route stays as it was.
    ASSERT_FALSE(backend->unplug("USBAudioInterface").isError());
    EXPECT_EQ(session->setPreferredInput(usb).error().code, AudioErrorPortUnavailable);
    EXPECT_EQ(inputUID(), "WiredHeadset");

    // Since the clear, only the headset's plug and the USB unplug posted; the no-op and the
    // refused preference posted nothing.
    EXPECT_EQ(reasons, (std::vector { Reason::NewDeviceAvailable, Reason::OldDeviceUnavailable }));
}

TEST_F(AudioSessionTest, PreferredOutputWinsWhilePluggedUntilANewOutputArrives)
{
    auto names = [&] {
        std::vector<std::string> uids;
        for (auto& port : session->availableOutputs())
            uids.push_back(port.UID());
        return uids;
    };
    ASSERT_FALSE(backend->plug(Backend::Device::headphones()).isError());
    // Outputs list receiver and speaker first, then plugged devices, and the headphones take the
    // output as soon as they are plugged.
    EXPECT_EQ(names(), (std::vector<std::string> { "BuiltInReceiver", "BuiltInSpeaker", "Headphones" }));
    EXPECT_EQ(outputUID(), "Headphones");

    reasons.clear();
    // A preferred output among ports already present is a configuration change, not a device
    // change.
    ASSERT_FALSE(session->setPreferredOutput(session->availableOutputs()[1]).isError());
    EXPECT_EQ(outputUID(), "BuiltInSpeaker");
    EXPECT_EQ(reasons, (std::vector { Reason::RouteConfigurationChange }));

    // A new output takes over and forgets the preference; a gone one cannot be preferred.
    ASSERT_FALSE(backend->plug(Backend::Device::usbAudioInterface()).isError());
    EXPECT_EQ(outputUID(), "USBAudioInterface");
    // Index 2 is still the headphones, with the USB interface added after them.
    auto headphones = session->availableOutputs()[2];
    ASSERT_FALSE(session->setPreferredOutput(headphones).isError());
    EXPECT_EQ(outputUID(), "Headphones");
    // Unplugging the preferred output falls back to the other plugged output, the USB interface,
    // not to the speaker.
    ASSERT_FALSE(backend->unplug("Headphones").isError());
    EXPECT_EQ(outputUID(), "USBAudioInterface");
    EXPECT_EQ(session->setPreferredOutput(headphones).error().code, AudioErrorPortUnavailable);
    // An input-only port is no output.
    EXPECT_EQ(session->setPreferredOutput(session->availableInputs().front()).error().code, AudioErrorPortUnavailable);

    (void)session->setCategory(AudioSessionCategory::Record);
    // Record routes to no output, so none is available either.
    EXPECT_TRUE(session->availableOutputs().empty());
}

TEST_F(AudioSessionTest, PreferredDataSourceAndPolarPattern)
{
    // The built-in microphone offers three sources, with Bottom first and selected at the start.
    auto sources = session->inputDataSources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].dataSourceName(), "Bottom");
    EXPECT_EQ(sources[2].orientation(), AudioSessionOrientation::Back);
    EXPECT_EQ(session->inputDataSource()->dataSourceID(), sources[0].dataSourceID());

    auto back = sources[2];
    ASSERT_FALSE(session->setInputDataSource(back).isError());
    EXPECT_EQ(session->inputDataSource()->dataSourceName(), "Back");
    EXPECT_EQ(session->inputDataSource()->selectedPolarPattern(), Pattern::Omnidirectional);

    // The pattern is set through the copy held in `back`, yet the session's selected source, read
    // afresh, shows it, so the change reaches the session itself.
    ASSERT_FALSE(back.setPreferredPolarPattern(Pattern::Cardioid).isError());
    auto selected = session->inputDataSource();
    EXPECT_EQ(selected->selectedPolarPattern(), Pattern::Cardioid);
    EXPECT_EQ(selected->preferredPolarPattern(), Pattern::Cardioid);

    // The bottom microphone knows only one pattern.
    EXPECT_EQ(sources[0].setPreferredPolarPattern(Pattern::Subcardioid).error().code, AudioErrorPortUnavailable);

    // The port's preference works the same, also for a port that is not current.
    auto microphone = session->availableInputs().front();
    ASSERT_FALSE(microphone.setPreferredDataSource(sources[1]).isError());
    EXPECT_EQ(session->inputDataSource()->dataSourceName(), "Front");
    EXPECT_EQ(session->availableInputs().front().preferredDataSource()->dataSourceName(), "Front");

    // Three configuration changes: the Back source, its Cardioid pattern and the Front preference;
    // the refused Subcardioid posted nothing.
    EXPECT_EQ(reasons, (std::vector(3, Reason::RouteConfigurationChange)));

    // A source of another port is refused.
    ASSERT_FALSE(backend->plug(Backend::Device::lineIn()).isError());
    // With line in current, a source of the built-in microphone is refused.
    EXPECT_EQ(session->setInputDataSource(sources[0]).error().code, AudioErrorPortUnavailable);
    // Clearing the built-in port's preference while another port is current brings its selected
    // source back to Bottom.
    ASSERT_FALSE(microphone.setPreferredDataSource(std::nullopt).isError());
    EXPECT_EQ(session->availableInputs().front().selectedDataSource()->dataSourceName(), "Bottom");
}

TEST_F(AudioSessionTest, InputGainIsSettableOnlyWhereTheInputAllowsIt)
{
    std::vector<float> observed;
    // Only accepted changes reach the observer, each with its new value.
    auto token = session->observe("inputGain", ObservingOptions::New,
        [&](const ObservedChange& change) { observed.push_back(change.newValue.value().toDouble()); });

    EXPECT_TRUE(session->isInputGainSettable());
    ASSERT_FALSE(session->setInputGain(0.8f).isError());
    EXPECT_FLOAT_EQ(session->inputGain(), 0.8f);

    // Gain outside 0 to 1, and NaN, is refused without changing the stored 0.8.
    for (float bad : { -0.1f, 1.5f, NAN })
        EXPECT_EQ(session->setInputGain(bad).error().code, AudioErrorInvalidValue) << bad;

    // The Bluetooth headset's input does not allow gain; refused values leave inputGain at 0.8.
    ASSERT_FALSE(backend->plug(Backend::Device::bluetoothHeadset()).isError());
    EXPECT_FALSE(session->isInputGainSettable());
    EXPECT_EQ(session->setInputGain(0.3f).error().code, AudioErrorGainNotSettable);
    EXPECT_FLOAT_EQ(session->inputGain(), 0.8f);

    ASSERT_FALSE(backend->unplug("BluetoothHeadset").isError());
    EXPECT_TRUE(session->isInputGainSettable());
    // Only the one accepted gain reached the observer: neither the refusals nor the route changes
    // altered inputGain.
    EXPECT_EQ(observed, std::vector { 0.8f });
}

TEST_F(AudioSessionTest, OutputVolumeActivationAndPermission)
{
    std::vector<float> volumes;
    auto token = session->observe("outputVolume", ObservingOptions::New,
        [&](const ObservedChange& change) { volumes.push_back(change.newValue.value().toDouble()); });
    ASSERT_FALSE(session->setOutputVolume(0.2f).isError());
    // A backend volume of 3.0 reaches the session and its observers as 1.0, and the refused NaN
    // adds nothing.
    ASSERT_FALSE(backend->setOutputVolume(3.0f).isError());
    EXPECT_EQ(session->setOutputVolume(NAN).error().code, AudioErrorInvalidValue);
    EXPECT_EQ(volumes, (std::vector { 0.2f, 1.0f }));
    EXPECT_FLOAT_EQ(session->outputVolume(), 1.0f);

    ASSERT_FALSE(session->setActive(true).isError());
    EXPECT_TRUE(session->isActive());
    // The activation error applies only to activating: deactivating still succeeds, and the
    // refused activation leaves the session inactive.
    backend->setActivationError(Error(AudioErrorDomain, AudioErrorActivationFailed, "busy"));
    ASSERT_FALSE(session->setActive(false).isError());
    EXPECT_EQ(session->setActive(true).error().code, AudioErrorActivationFailed);
    EXPECT_FALSE(session->isActive());

    EXPECT_EQ(session->recordPermission(), AudioSessionRecordPermission::Undetermined);
    backend->setRecordPermissionAnswer(false);
    std::optional<bool> answer;
    // The answer arrives before requestRecordPermission returns, and the first answer decides the
    // permission.
    session->requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(session->recordPermission(), AudioSessionRecordPermission::Denied);
    backend->setRecordPermissionAnswer(true); // asked once: the decision stands
    session->requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
}

}
