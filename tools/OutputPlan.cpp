/*
 * Decides where each input's report, JSON and picture go before anything is written. Explicit
 * paths are placed first, names derived from the input fill the gaps when an output folder is
 * given, and the collected list is then checked for collisions.
 */
#include "OutputPlan.h"

#include "OutputFiles.h"

#include <set>

namespace tarn6::triage
{
namespace
{
std::string stemOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot in first place is part of the name, so ".wav" stays whole, while "mix.v2.wav" becomes
    // "mix.v2".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? std::string("input") : name;
}
} // namespace

std::vector<std::string> outputNames(const std::vector<std::string>& inputPaths)
{
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const auto& path : inputPaths)
    {
        const std::string stem = stemOf(path);
        std::string name = stem;
        // Tests the suffixed name too: "mix.wav", "b/mix.wav" and "mix-2.wav" give "mix", "mix-2"
        // and "mix-2-2".
        for (int n = 2; taken.count(name) != 0; ++n)
            name = stem + "-" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

OutputPlan planOutputs(const TriageOptions& options)
{
    OutputPlan plan;
    const std::vector<std::string> inputs = options.demo ? std::vector<std::string> { "demo" } : options.inputPaths;
    plan.files.resize(inputs.size());

    std::vector<NamedPath> inputPaths, outputPaths;
    // The demo is no file on disk, so no output can collide with it.
    if (!options.demo)
        for (const auto& path : inputs)
            inputPaths.push_back({ "input file", path });
    if (!options.referencePath.empty())
        inputPaths.push_back({ "reference", options.referencePath });

    // Fills the slot and the list to be checked together, so no planned path escapes the collision
    // check.
    auto add = [&](std::string& slot, const std::string& role, const std::string& path) {
        if (path.empty())
            return;
        slot = path;
        outputPaths.push_back({ role, path });
    };

    if (inputs.size() == 1)
    {
        add(plan.files[0].report, "--report", options.reportPath);
        add(plan.files[0].json, "--json", options.jsonPath);
        add(plan.files[0].plot, "--plot", options.plotPath);
    }
    if (!options.outDir.empty())
    {
        const auto names = outputNames(inputs);
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const std::string base = options.outDir + "/" + names[i];
            // A path given explicitly wins over the derived one.
            if (plan.files[i].report.empty())
                add(plan.files[i].report, "--out-dir report", base + ".txt");
            if (plan.files[i].json.empty())
                add(plan.files[i].json, "--out-dir JSON", base + ".json");
            if (options.plotsInOutDir && plan.files[i].plot.empty())
                add(plan.files[i].plot, "--out-dir picture", base + ".png");
        }
    }
    add(plan.summary, "--summary", options.summaryPath);

    // The paths stay filled in even when the check fails, so callers must look at error first.
    plan.error = checkOutputPlan(inputPaths, outputPaths);
    return plan;
}
} // namespace tarn6::triage
