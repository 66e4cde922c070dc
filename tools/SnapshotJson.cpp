#include "SnapshotJson.h"

#include "editor/AnalyzerMessage.h"

namespace tarn6::triage
{
juce::var snapshotToJson(const DriftAnalyzer& analyzer)
{
    // No revision has been sent yet, so both lists are always included.
    juce::int64 historyRevision = -1;
    juce::int64 alertsRevision = -1;
    return buildAnalyzerMessage(analyzer, historyRevision, alertsRevision);
}
} // namespace tarn6::triage
