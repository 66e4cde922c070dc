#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A host play head whose answer the test sets: any position, or none at all.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        return info;
    }

    PositionInfo info;
    bool hasPosition = true;
};
