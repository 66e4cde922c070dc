#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor starts a juce::Timer, which needs a message manager; tests
// run on the thread that owns it, as the host's message thread would.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
