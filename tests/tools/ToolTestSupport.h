#pragma once

// Runs the real tarn6-triage executable on audio files written by the tests.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace tarn6::tooltest
{
struct ToolRun
{
    int exitCode = -1;
    std::string output;
};

inline ToolRun runTool(const juce::StringArray& args,
                       int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::StringArray command { TARN6_TRIAGE_EXE };
    command.addArray(args);
    juce::ChildProcess child;
    ToolRun run;
    if (!child.start(command, streams))
        return run;
    run.output = child.readAllProcessOutput().toStdString();
    child.waitForProcessToFinish(60000);
    run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

using Synth = std::function<std::pair<float, float>(double t)>;

// Writes a 32-bit float WAV at 48 kHz.
inline void writeWav(const juce::File& file, double seconds, int channels, const Synth& synth)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, static_cast<unsigned>(channels), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    const auto length = static_cast<int>(seconds * 48000.0);
    juce::AudioBuffer<float> buffer(channels, length);
    for (int i = 0; i < length; ++i)
    {
        const auto [l, r] = synth(i / 48000.0);
        buffer.setSample(0, i, l);
        if (channels > 1)
            buffer.setSample(1, i, r);
    }
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, length));
}

// One tone in each band. With `drift` the PRES tone has twice the amplitude
// (+6 dB, its share of the total rising by 4 dB) and the channels are closer in
// phase (the image narrows from 100 % to about 42 % width).
inline std::pair<float, float> fiveTones(double t, bool drift)
{
    static constexpr double freqs[] = { 60.0, 250.0, 1000.0, 4000.0, 10000.0 };
    const double phaseOffset = drift ? M_PI / 6.0 : M_PI / 2.0;
    double l = 0.0, r = 0.0;
    for (const double hz : freqs)
    {
        const double amplitude = (drift && hz == 4000.0) ? 0.2 : 0.1;
        l += amplitude * std::sin(2.0 * M_PI * hz * t);
        r += amplitude * std::sin(2.0 * M_PI * hz * t + phaseOffset);
    }
    return { static_cast<float>(l), static_cast<float>(r) };
}

// The golden input: 8 s steady, 4 s drifted, 6 s steady again (120 BPM, 2 s a bar).
inline std::pair<float, float> goldenSignal(double t)
{
    return fiveTones(t, t >= 8.0 && t < 12.0);
}

class TriageTool : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile("tarn6-triage-test");
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override
    {
        // Set TARN6_KEEP_TOOL_TEST_FILES to look at the generated audio and reports.
        if (std::getenv("TARN6_KEEP_TOOL_TEST_FILES") != nullptr)
            std::printf("kept %s\n", dir.getFullPathName().toRawUTF8());
        else
            dir.deleteRecursively();
    }

    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName(); }

    juce::File dir;
};

// Runs a bash script (to set limits or signal dispositions before the tool starts).
inline ToolRun runShell(const juce::String& script)
{
    juce::ChildProcess child;
    ToolRun run;
    if (!child.start(juce::StringArray { "/bin/bash", "-c", script },
                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput().toStdString();
    child.waitForProcessToFinish(60000);
    run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

inline juce::String toolPath()
{
    return juce::String(TARN6_TRIAGE_EXE).quoted();
}

inline std::string fileText(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data.toString().toStdString();
}
} // namespace tarn6::tooltest
