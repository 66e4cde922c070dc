// Arbitrary blocks handed to setStateInformation, as a careless host or a
// damaged project file would. Each input is tried twice: as the raw block,
// and wrapped in a well-formed binary header so that the bytes reach the XML
// parser and the parameter tree. Whatever is restored must leave every
// parameter finite and inside its range, and a state the plug-in saves after
// it must load back to the same values.
#include "processor/HalvexAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
HalvexAudioProcessor& processor()
{
    // Set up once and never torn down: libFuzzer ends the process with
    // exit(), and JUCE's shutdown must not run under a live processor.
    static auto* instance = [] {
        juce::initialiseJuce_GUI();
        return new HalvexAudioProcessor();
    }();
    return *instance;
}

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

void checkParameters(HalvexAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        check(std::isfinite(value) && value >= 0.0f && value <= 1.0f, "normalised parameter value out of range");
    }
    const auto s = p.currentSettings();
    check(std::isfinite(s.globalThresholdDb) && s.globalThresholdDb >= 1.0f && s.globalThresholdDb <= 9.0f,
          "global threshold out of range");
    check(std::isfinite(s.widthTolerancePct), "width tolerance not finite");
    for (float t : s.bandThresholdDb)
        check(std::isfinite(t) && t >= 1.0f && t <= 9.0f, "band threshold out of range");
}

std::vector<float> parameterValues(HalvexAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

void restoreAndCheck(HalvexAudioProcessor& p, const void* data, int size)
{
    p.setStateInformation(data, size);
    checkParameters(p);

    // Whatever the damaged block left behind, a state this plug-in saves
    // must load back to exactly the values it was saved with.
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    check(saved.getSize() > 8, "state could not be saved after a restore");
    p.setStateInformation(saved.getData(), (int) saved.getSize());
    const auto restored = parameterValues(p);
    juce::MemoryBlock savedAgain;
    p.getStateInformation(savedAgain);
    p.setStateInformation(savedAgain.getData(), (int) savedAgain.getSize());
    const auto again = parameterValues(p);
    if (again != restored)
    {
        for (size_t i = 0; i < again.size(); ++i)
            std::fprintf(stderr, "parameter %zu: %g, then %g\n", i, (double) restored[i], (double) again[i]);
        std::fprintf(stderr, "saved: %.*s\n", (int) savedAgain.getSize() - 8,
                     static_cast<const char*>(savedAgain.getData()) + 8);
    }
    check(again == restored, "a state saved by the plug-in does not restore the values it was saved with");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& p = processor();

    restoreAndCheck(p, data, (int) size);

    // The same bytes as the XML text of a block with a correct header.
    juce::MemoryBlock framed;
    const auto length = (std::uint32_t) size;
    const std::uint32_t magic = 0x21324356;
    framed.append(&magic, 4);
    framed.append(&length, 4);
    framed.append(data, size);
    framed.append("\0", 1);
    restoreAndCheck(p, framed.getData(), (int) framed.getSize());
    return 0;
}
