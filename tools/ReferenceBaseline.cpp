/*
 * Turns a reference recording into a baseline: it runs the audio through a separate engine,
 * collects the frame records along the way, then sums those in the wanted bars into one set of
 * statistics. A failure comes back as text in the result, with no baseline set.
 */
#include "ReferenceBaseline.h"

#include "AudioFileInput.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarn6::triage
{
ReferenceResult measureReference(const std::string& path, const TriageRun& run,
                                 const std::optional<std::pair<int, int>>& bars)
{
    ReferenceResult result;
    AudioFileInput loaded;
    openAudioFile(path, loaded);
    if (!loaded.error.empty())
    {
        result.error = "--reference " + loaded.error;
        result.unreadable = true;
        return result;
    }

    // Every frame record the reference produces, oldest first. A tick can
    // complete more than one frame (at very high rates).
    std::vector<FrameRecord> records;
    std::uint64_t collected = 0;
    auto collect = [&](const DriftAnalyzer& a) {
        const auto added = static_cast<int>(a.framesRecorded() - collected);
        collected = a.framesRecorded();
        // Age 0 is the newest record, so counting down appends in time order: two added frames are
        // read as age 1, then 0. The ring count caps the start, as older records can no longer be
        // read.
        for (int age = std::min(added, a.ringCount) - 1; age >= 0; --age)
            records.push_back(a.newestRecord(age));
    };

    TriageRun referenceRun = run;
    // Cleared in the copy only; the caller's run keeps its setting.
    referenceRun.baselineAtBar.reset();
    auto analyzer = std::make_unique<DriftAnalyzer>();
    if (!runTriage(*analyzer, loaded.input, referenceRun, {}, collect).readOk)
    {
        result.error = "--reference " + path + ": reading the audio failed";
        result.unreadable = true;
        return result;
    }

    // Summed newest first, as the engine walks its window.
    WindowSums sums;
    const FrameRecord* oldest = nullptr;
    const FrameRecord* newest = nullptr;
    // Walking backwards, the first match is the newest frame and the last one assigned is the
    // oldest. The pointers stay valid because records no longer grows.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        if (bars && (it->bar < bars->first || it->bar > bars->second))
            continue;
        sums.add(*it);
        if (newest == nullptr)
            newest = &*it;
        oldest = &*it;
    }
    // Also keeps the null pointers from being used below. The file was readable, so unreadable
    // stays false.
    if (sums.frames == 0)
    {
        result.error = "--reference " + path
                       + (bars ? ": no analysed (non-silent) audio in bars " + std::to_string(bars->first) + "-"
                                     + std::to_string(bars->second)
                               : ": no analysed (non-silent) audio");
        return result;
    }

    BaselineRecord baseline;
    baseline.statistics = sums.statistics();
    baseline.startBar = oldest->bar;
    baseline.startTimeSec = oldest->timeSec;
    baseline.endBar = newest->bar;
    baseline.endTimeSec = newest->timeSec;
    baseline.origin = juce::File::getCurrentWorkingDirectory().getChildFile(path).getFileName().toStdString();
    result.baseline = baseline;
    return result;
}
} // namespace tarn6::triage
