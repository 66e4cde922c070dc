/*
 * Carries values between the page's relays and the plug-in's parameters, in both directions. A
 * page event arrives through a relay's listener and is written to the parameter at once; the other
 * way, poll() compares the parameter with the value last sent and passes on a difference.
 * PolledParameter holds that comparison, and the slider and combo box attachments wrap it with
 * their relay. Each attachment first describes its parameter to the page, then sends the value.
 */
#include "editor/PolledParameterAttachments.h"

namespace tarn6
{
PolledParameter::PolledParameter(juce::RangedAudioParameter& parameterToPoll, std::function<void(float)> sendToPage)
    : parameter(parameterToPoll), send(std::move(sendToPage))
{
}

void PolledParameter::sendValue()
{
    // Kept in normalised form, as poll() compares it with getValue(); only the callback gets the
    // converted value.
    lastSent = parameter.getValue();
    send(parameter.convertFrom0to1(lastSent));
}

void PolledParameter::poll()
{
    // setValue() leaves lastSent alone, so a change made on the page also counts as new here and
    // is sent back once, as the parameter holds it.
    if (parameter.getValue() != lastSent)
        sendValue();
}

void PolledParameter::setValue(float value)
{
    // convertTo0to1 also snaps to the range's legal values, so a page value that lands on the
    // current step compares equal and the host hears nothing.
    const auto normalised = parameter.convertTo0to1(value);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost(normalised);
}

void PolledParameter::setValueAsCompleteGesture(float value)
{
    const auto normalised = parameter.convertTo0to1(value);
    // Returning before the gesture begins keeps an unchanged choice from giving the host an empty
    // gesture.
    if (parameter.getValue() == normalised)
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(normalised);
    parameter.endChangeGesture();
}

// What the page's slider needs to know of its parameter, sent before the value
// (the same event JUCE's own slider attachment sends).
WebSliderPolledAttachment::WebSliderPolledAttachment(juce::RangedAudioParameter& parameter,
                                                     juce::WebSliderRelay& sliderRelay)
    : relay(sliderRelay), value(parameter, [this](float v) { relay.setValue(v); })
{
    sendInitialUpdate();
    relay.addListener(this);
}

WebSliderPolledAttachment::~WebSliderPolledAttachment()
{
    // The relay outlives this attachment and would otherwise call a destroyed listener.
    relay.removeListener(this);
}

void WebSliderPolledAttachment::sendInitialUpdate()
{
    const auto& parameter = value.parameter;
    const auto range = parameter.getNormalisableRange();
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("eventType", "propertiesChanged");
    object->setProperty("start", range.start);
    object->setProperty("end", range.end);
    object->setProperty("skew", range.skew);
    object->setProperty("name", parameter.getName(100));
    object->setProperty("label", parameter.getLabel());
    // Both ends count as steps: a range of 0 to 10 with interval 0.5 gives 20 + 1 = 21. A
    // continuous range has interval 0, which must not be divided by.
    object->setProperty("numSteps", range.interval > 0
                                        ? static_cast<int>((range.end - range.start) / range.interval) + 1
                                        : juce::AudioProcessor::getDefaultNumParameterSteps());
    object->setProperty("interval", range.interval);
    object->setProperty("parameterIndex", parameter.getParameterIndex());
    relay.emitEvent(juce::var(object.release()));
    value.sendValue();
}

// PolledParameter hands out the parameter's own units, but this relay takes a normalised value, so
// the callback converts back: index 2 of five choices goes out as 0.5.
WebComboBoxPolledAttachment::WebComboBoxPolledAttachment(juce::RangedAudioParameter& parameter,
                                                         juce::WebComboBoxRelay& comboRelay)
    : relay(comboRelay), value(parameter, [this](float v) { relay.setValue(value.parameter.convertTo0to1(v)); })
{
    sendInitialUpdate();
    relay.addListener(this);
}

WebComboBoxPolledAttachment::~WebComboBoxPolledAttachment()
{
    relay.removeListener(this);
}

void WebComboBoxPolledAttachment::sendInitialUpdate()
{
    const auto& parameter = value.parameter;
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("eventType", "propertiesChanged");
    object->setProperty("name", parameter.getName(100));
    object->setProperty("parameterIndex", parameter.getParameterIndex());
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
        object->setProperty("choices", choice->choices);
    else
        object->setProperty("choices", juce::StringArray {});
    relay.emitEvent(juce::var(object.release()));
    value.sendValue();
}

// A choice is one whole gesture.
void WebComboBoxPolledAttachment::valueChanged(float normalised)
{
    // The relay's value is normalised and the setter expects own units: with five choices, 0.5
    // becomes index 2 here.
    value.setValueAsCompleteGesture(value.parameter.convertFrom0to1(normalised));
}
} // namespace tarn6
