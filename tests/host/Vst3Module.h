#pragma once

#include <juce_core/juce_core.h>
#include <pluginterfaces/base/ipluginbase.h>

// The built module opened with dlopen and entered through its own entry
// points, so tests can talk to the VST3 interfaces exactly as a host does,
// without JUCE's hosting layer in between.
namespace host
{
struct Vst3Module
{
    explicit Vst3Module(const juce::File& bundle);
    ~Vst3Module();

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};
} // namespace host
