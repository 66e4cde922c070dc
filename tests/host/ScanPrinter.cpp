/*
 * Scans a bundle through JUCE's VST3 hosting and prints what it finds, with results on stdout and
 * errors on stderr. Each plug-in type found is described from its scan entry first, then
 * instantiated to read its channel totals and parameters. The return value is 1 if nothing is
 * found or a type cannot be instantiated, otherwise 0.
 */
#include "ScanPrinter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace host
{
int printScan(const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        std::cerr << "no VST3 plug-in found in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    for (auto* d : found)
    {
        std::cout << "Module:   " << bundle.getFullPathName() << "\n"
                  << "Name:     " << d->name << "\n"
                  << "Vendor:   " << d->manufacturerName << "\n"
                  << "Version:  " << d->version << "\n"
                  << "Category: " << d->category << "\n";

        juce::String error;
        // On failure the description above is already printed, and the types after this one are
        // not tried.
        auto instance = format.createInstanceFromDescription(*d, 48000.0, 512, error);
        if (instance == nullptr)
        {
            std::cerr << "cannot instantiate: " << error << "\n";
            return 1;
        }
        std::cout << "Buses:    " << instance->getTotalNumInputChannels() << " in, "
                  << instance->getTotalNumOutputChannels() << " out\n"
                  << "Parameters:\n";
        for (auto* p : instance->getParameters())
        {
            // Padding only adds spaces, so a name over 26 characters shifts its row.
            std::cout << "  " << juce::String(p->getParameterIndex()).paddedLeft(' ', 2) << "  "
                      << p->getName(64).paddedRight(' ', 26) << " = " << p->getCurrentValueAsText();
            if (p->getLabel().isNotEmpty())
                std::cout << " " << p->getLabel();
            std::cout << "\n";
        }
    }
    return 0;
}
} // namespace host
