/*
 * Plays audio through a DriftAnalyzer in 16 ms blocks, as a host would. For each block runTriage
 * stores the transport position, pushes the samples, then processes and evaluates, all on the
 * calling thread. A second thread only decodes, one chunk ahead, into a buffer that is swapped in
 * when its turn comes. sessionVerdict reads the state this leaves, so it belongs after the run.
 */
#include "TriageSession.h"

#include "engine/HostTransport.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace tarn6::triage
{
int hostBlockSize(double sampleRate)
{
    // 48000 Hz gives 768 samples; 44100 Hz gives 705.6, rounded to 706. The minimum of 1 keeps the
    // block loop moving at tiny rates.
    return std::max(1, static_cast<int>(std::lround(0.016 * sampleRate)));
}

int hostBarAt(double timeSec, double bpm)
{
    // At 120 BPM, 30 s is 60 quarter notes.
    return barFromQuarterNotes(timeSec * bpm / 60.0);
}

TriageResult runTriage(DriftAnalyzer& analyzer, const TriageInput& input, const TriageRun& run,
                       const std::function<void(double)>& progress,
                       const std::function<void(const DriftAnalyzer&)>& afterTick, const BaselineRecord* baseline)
{
    TriageResult result;
    analyzer.prepare(input.sampleRate);
    if (baseline != nullptr)
        analyzer.adoptBaseline(*baseline);

    const int blockSize = hostBlockSize(input.sampleRate);
    const int channels = std::clamp(input.numChannels, 1, 2);
    // Read in larger chunks, feed in host-sized blocks.
    // The next chunk is decoded on a second thread while this one is analysed.
    const int chunkBlocks = 512;
    // A whole number of blocks, so only the last block of the input can be short. At 48 kHz this
    // is 393216 samples, about 8.2 s.
    const int chunkSamples = blockSize * chunkBlocks;
    juce::AudioBuffer<float> chunk(channels, chunkSamples), nextChunk(channels, chunkSamples);
    auto lengthAt = [&](juce::int64 start) {
        return static_cast<int>(std::min<juce::int64>(chunkSamples, input.lengthInSamples - start));
    };
    // Every read writes all `length` samples (a reader pads past the end of
    // its file with silence), so the buffers need no clearing.
    auto readInto = [&input](juce::AudioBuffer<float>& buffer, juce::int64 start, int length) {
        return input.read(buffer, start, length);
    };
    std::future<bool> pending;
    // An empty input starts no read and skips the loop.
    if (input.lengthInSamples > 0)
        pending = std::async(std::launch::async, readInto, std::ref(nextChunk), juce::int64 { 0 }, lengthAt(0));

    double lastReported = -1.0;
    for (juce::int64 chunkStart = 0; chunkStart < input.lengthInSamples;)
    {
        const int chunkLength = lengthAt(chunkStart);
        // Waits for the reader, after which no thread uses nextChunk. The swap must come before
        // the next read starts, or that read would overwrite samples still to be analysed.
        const bool readOk = pending.get();
        if (!readOk)
        {
            result.readOk = false;
            return result;
        }
        std::swap(chunk, nextChunk);
        const juce::int64 nextStart = chunkStart + chunkLength;
        if (nextStart < input.lengthInSamples)
            pending = std::async(std::launch::async, readInto, std::ref(nextChunk), nextStart, lengthAt(nextStart));

        for (int offset = 0; offset < chunkLength; offset += blockSize)
        {
            const int count = std::min(blockSize, chunkLength - offset);
            const double timeSec = static_cast<double>(chunkStart + offset) / input.sampleRate;
            const int bar = hostBarAt(timeSec, run.bpm);
            analyzer.transport.store(run.bpm, bar, timeSec, true);

            // A one-channel host block is captured with no right input.
            const float* left = chunk.getReadPointer(0, offset);
            const float* right = channels > 1 ? chunk.getReadPointer(1, offset) : nullptr;
            analyzer.pushSamples(left, right, count);

            // Asked for once, at the first block that starts in the bar or later.
            if (run.baselineAtBar && !result.baselineRequested && bar >= *run.baselineAtBar)
            {
                analyzer.requestBaseline();
                result.baselineRequested = true;
            }

            analyzer.processPendingFrames(run.settings);
            analyzer.evaluate(run.settings, false);
            if (afterTick)
                afterTick(analyzer);
        }

        chunkStart += chunkLength;
        const double done = static_cast<double>(chunkStart) / static_cast<double>(input.lengthInSamples);
        // Starting from -1 makes the first chunk report. At 48 kHz an hour-long file gains about
        // 0.23% per chunk, so every third chunk reports.
        if (progress && done - lastReported >= 0.005)
        {
            progress(done);
            lastReported = done;
        }
    }
    return result;
}

const char* sessionVerdict(const DriftAnalyzer& analyzer)
{
    if (!analyzer.hasBaseline)
        return StatusText::init;
    // One flag other than a recovery is enough for a warning, even if the mix ends back in line.
    const bool driftLogged = std::any_of(analyzer.alerts.begin(), analyzer.alerts.end(),
                                         [](const auto& flag) { return flag.action != StatusText::recovered; });
    // The std::string makes == compare the text; two const char* would compare addresses.
    const bool endsDrifted = std::string(analyzer.snapshot.overallStatus) == StatusText::warn;
    return driftLogged || endsDrifted ? StatusText::warn : StatusText::pass;
}
} // namespace tarn6::triage
