#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace tarn6
{
// Keeps the page's controls and the parameters in step, as JUCE's web
// parameter attachments do, but without listening to the parameters. Hosts
// set parameters on the audio thread (automation arrives with the audio), so a
// parameter listener runs there; JUCE's ParameterAttachment then takes a lock
// and posts a message, which writes to a socket, for every automated block
// while the window is open. Here a change made on the page still reaches its
// parameter at once, on the message thread, and a change of the parameter
// reaches the page when the editor's timer calls poll().
class PolledParameter
{
public:
    // `sendToPage` gets the value in the parameter's own units.
    PolledParameter(juce::RangedAudioParameter& parameter, std::function<void(float)> sendToPage);

    // Sends the current value, whatever was sent before.
    void sendValue();
    // Sends the value if it changed since it was last sent.
    void poll();

    void beginGesture() { parameter.beginChangeGesture(); }
    void endGesture() { parameter.endChangeGesture(); }
    // Sets the parameter (in its own units) and tells the host, if it changes.
    void setValue(float value);
    // The same as a gesture of its own.
    void setValueAsCompleteGesture(float value);

    juce::RangedAudioParameter& parameter;

private:
    std::function<void(float)> send;
    float lastSent = -1.0f; // normalised; no parameter has this value
};

class WebSliderPolledAttachment : private juce::WebSliderRelay::Listener
{
public:
    WebSliderPolledAttachment(juce::RangedAudioParameter& parameter, juce::WebSliderRelay& relay);
    ~WebSliderPolledAttachment() override;

    void poll() { value.poll(); }

private:
    void sendInitialUpdate();
    void sliderValueChanged(juce::WebSliderRelay* slider) override { value.setValue(slider->getValue()); }
    void sliderDragStarted(juce::WebSliderRelay*) override { value.beginGesture(); }
    void sliderDragEnded(juce::WebSliderRelay*) override { value.endGesture(); }
    void initialUpdateRequested(juce::WebSliderRelay*) override { sendInitialUpdate(); }

    juce::WebSliderRelay& relay;
    PolledParameter value;
};

class WebComboBoxPolledAttachment : private juce::WebComboBoxRelay::Listener
{
public:
    WebComboBoxPolledAttachment(juce::RangedAudioParameter& parameter, juce::WebComboBoxRelay& relay);
    ~WebComboBoxPolledAttachment() override;

    void poll() { value.poll(); }

private:
    void sendInitialUpdate();
    void valueChanged(float normalised) override;
    void initialUpdateRequested() override { sendInitialUpdate(); }

    juce::WebComboBoxRelay& relay;
    PolledParameter value;
};
} // namespace tarn6
