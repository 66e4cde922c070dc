// tarn6-triage: runs the Tarn6 analysis engine over audio files as a host
// playing them would, and prints the triage report (one file) or a summary
// table (several files).
#include "DemoMix.h"
#include "OutputFiles.h"
#include "OutputPlan.h"
#include "ReferenceBaseline.h"
#include "SummaryTable.h"
#include "TriageJob.h"
#include "TriageOptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
using namespace tarn6;
using namespace tarn6::triage;

constexpr const char* programName = "tarn6-triage";
constexpr const char* programVersion = TARN6_VERSION_STRING;

// Hands the code back so that a caller can print and leave in one return statement.
int failWith(int code, const std::string& message)
{
    std::cerr << programName << ": " << message << "\n";
    return code;
}

// One bar for the whole run on stderr, only when stderr is a terminal.
class ProgressBar
{
public:
    // With stderr sent to a file or pipe the bar stays off, so carriage returns do not pile up in
    // a log.
    ProgressBar() : enabled(isatty(fileno(stderr)) != 0) {}

    void update(double fraction, size_t filesDone, size_t files)
    {
        if (!enabled)
            return;
        const int width = 40;
        // A fraction of 0.5 fills 20 of the 40 places. The clamp also keeps width - filled from
        // going negative, which the cast to size_t below would turn into a huge count.
        const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        if (files > 1)
            std::fprintf(stderr, "\ranalysing [%s] %3d%%  %zu/%zu files", bar.c_str(),
                         static_cast<int>(fraction * 100.0), filesDone, files);
        else
            std::fprintf(stderr, "\ranalysing [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }

    void finish()
    {
        // Blanks out 72 columns and returns to the line start, so that the next message does not
        // mix with what is left of the bar. The single-file bar takes up 57 columns at most.
        if (enabled)
            std::fprintf(stderr, "\r%72s\r", "");
    }

private:
    bool enabled;
};

// Lets the main thread redraw the progress bar now and then and still wake
// the moment the work is done, rather than at the end of a sleep.
class WorkSignal
{
public:
    void notify()
    {
        // Nothing is written under the lock, yet it is needed: it keeps a notification from
        // falling between the waiter's test and its going to sleep, where it would be lost and the
        // waiter would sleep out its interval.
        std::lock_guard<std::mutex> hold(lock);
        changed.notify_all();
    }

    template <typename Finished>
    void waitAWhile(std::chrono::milliseconds interval, Finished finished)
    {
        std::unique_lock<std::mutex> hold(lock);
        // Comes back when finished() holds or the interval has run out, whichever is first, so the
        // caller must test its condition again. Other wake-ups, such as a file that is not the
        // last, go back to waiting.
        changed.wait_for(hold, interval, finished);
    }

private:
    std::mutex lock;
    std::condition_variable changed;
};

std::string writeBytes(const std::string& path, const std::string& bytes)
{
    return writeFileAtomically(path, bytes.data(), bytes.size());
}

// Writes a file's outputs; a failure turns the file's status into 73.
void writeOutputs(FileOutcome& outcome, const FileOutputs& outputs)
{
    // Skips an output without a path, and every output once error is set. A file whose analysis
    // failed therefore writes nothing and keeps exitNoInput, and after a failed write the first
    // cause is the one reported.
    auto write = [&](const std::string& path, const void* data, size_t size) {
        if (path.empty() || !outcome.error.empty())
            return;
        if (auto error = writeFileAtomically(path, data, size); !error.empty())
        {
            outcome.error = error;
            outcome.status = exitCantCreate;
        }
    };
    // The converted copy is for the file alone; outcome.report keeps its LF line ends.
    const std::string report = reportWithCrLf(outcome.report);
    write(outputs.report, report.data(), report.size());
    write(outputs.json, outcome.json.data(), outcome.json.size());
    write(outputs.plot, outcome.png.getData(), outcome.png.getSize());
    // Large parts are not kept once written.
    outcome.json.clear();
    outcome.png.reset();
}

int runSingle(const TriageOptions& options, const JobSettings& job, const OutputPlan& plan)
{
    // The parser refuses input files together with --demo, so front() must not be reached for the
    // demo: the list is empty then.
    const std::string path = options.demo ? std::string("demo") : options.inputPaths.front();
    ProgressBar progress;
    auto outcome = analyseFile(path, job, [&](double fraction) { progress.update(fraction, 0, 1); });
    progress.finish();

    if (!outcome.error.empty())
        return failWith(exitNoInput, outcome.error);
    if (!outcome.note.empty())
        std::cerr << programName << ": note: " << outcome.note << "\n";
    // Printed before any file is written, so a failed write still leaves the user with the report.
    // Notes, errors and the verdict go to stderr and stay out of a piped report.
    if (!options.quiet)
        std::cout << outcome.report << std::flush;

    writeOutputs(outcome, plan.files.front());
    if (outcome.status == exitCantCreate)
        return failWith(exitCantCreate, outcome.error);
    if (!plan.summary.empty())
        if (auto error = writeBytes(plan.summary, summaryCsv({ outcome })); !error.empty())
            return failWith(exitCantCreate, error);

    std::cerr << programName << ": " << outcome.verdict << " (" << outcome.flagCount << " flags)\n";
    return outcome.status;
}

// Workers draw file indices from one shared counter, so a long file holds up only its own thread.
// Each outcome is stored at the index of its input, which keeps command-line order whatever order
// the files finish in.
int runBatch(const TriageOptions& options, const JobSettings& job, const OutputPlan& plan)
{
    const size_t files = options.inputPaths.size();
    // hardware_concurrency may return 0 when the count is unknown; at least one worker is needed
    // or the wait below would never end.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Three files on eight cores get 3 workers, and with --jobs 2 they get 2.
    const size_t workers =
        std::min(files, static_cast<size_t>(options.jobs > 0 ? options.jobs : static_cast<int>(cores)));

    // No lock is needed here: next gives each index to one worker, and the main thread reads the
    // elements only after the joins. The fractions are atomic because the main thread reads them
    // during the run.
    std::vector<FileOutcome> outcomes(files);
    std::vector<std::atomic<double>> fractions(files);
    std::atomic<size_t> next { 0 }, finished { 0 };
    std::mutex noteLock;
    WorkSignal signal;

    auto work = [&] {
        for (size_t i = next++; i < files; i = next++)
        {
            auto outcome = analyseFile(options.inputPaths[i], job, [&](double f) { fractions[i] = f; });
            // A file that fails to load never reports progress, so it is lifted to 1 here to let
            // the mean reach 100%.
            fractions[i] = 1.0;
            writeOutputs(outcome, plan.files[i]);
            if (!outcome.note.empty())
            {
                std::lock_guard<std::mutex> lock(noteLock);
                std::cerr << "\r" << programName << ": note: " << outcome.path << ": " << outcome.note << "\n";
            }
            // The batch prints no reports, so the text is dropped once written instead of being
            // held for every file until the end.
            outcome.report.clear();
            // Store, count, then signal: the waiter tests finished, so the count must be raised
            // before it is woken.
            outcomes[i] = std::move(outcome);
            ++finished;
            signal.notify();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t)
        threads.emplace_back(work);

    ProgressBar progress;
    while (finished.load() < files)
    {
        // Files weigh the same whatever their length: one at 1.0 and one at 0.5 show 75%.
        double sum = 0.0;
        for (const auto& f : fractions)
            sum += f.load();
        progress.update(sum / static_cast<double>(files), finished.load(), files);
        signal.waitAWhile(std::chrono::milliseconds(100), [&] { return finished.load() >= files; });
    }
    // The last worker may still be inside notify() when the count is complete. Joining keeps
    // signal and the other locals alive until it is out, and a thread destroyed unjoined would end
    // the program.
    for (auto& thread : threads)
        thread.join();
    progress.finish();

    // Relies on the ExitCode values rising with severity: a WARN (1) beside an unreadable file
    // (66) gives 66.
    int status = exitPass;
    for (const auto& outcome : outcomes)
        status = std::max(status, outcome.status);

    if (!options.quiet)
        std::cout << summaryTable(outcomes) << std::flush;
    if (!plan.summary.empty())
        if (auto error = writeBytes(plan.summary, summaryCsv(outcomes)); !error.empty())
        {
            failWith(exitCantCreate, error);
            status = std::max<int>(status, exitCantCreate);
        }
    return status;
}

int run(const std::vector<std::string>& args)
{
    const auto parsed = parseArguments(args);
    if (!parsed.error.empty())
        return failWith(exitUsage, parsed.error + "\n" + usageText());
    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::cout << usageText();
        return exitPass;
    }
    if (options.showVersion)
    {
        std::cout << programName << " " << programVersion << "\n";
        return exitPass;
    }

    // Nothing is read or written before the outputs are known to be safe.
    const auto plan = planOutputs(options);
    if (!plan.error.empty())
        return failWith(exitUsage, plan.error);
    removeTemporaryFilesOnSignals();
    if (!options.outDir.empty())
    {
        // juce::File wants an absolute path. getChildFile resolves a relative name against the
        // working directory and takes an absolute one as it stands.
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.outDir));
        if (!dir.isDirectory() && !dir.createDirectory())
            return failWith(exitCantCreate, options.outDir + ": cannot create the folder");
    }

    JobSettings job;
    job.run.settings = settingsFromParameters(options.parameters);
    // A given --bpm wins even over the demo's own tempo.
    job.run.bpm = options.bpm.value_or(options.demo ? demoBpm : 120.0);
    job.run.baselineAtBar = options.baselineAtBar;
    job.demo = options.demo;
    // --out-dir asks for JSON by itself, while pictures there also need --plots.
    job.wantJson = !options.jsonPath.empty() || !options.outDir.empty();
    job.wantPlot = !options.plotPath.empty() || options.plotsInOutDir;
    job.plotWidth = options.plotWidth;
    job.plotHeight = options.plotHeight;

    // Declared outside the block below because job.reference points into it, and the analysis, on
    // every worker in a batch, reads it until run() returns.
    std::optional<BaselineRecord> reference;
    if (!options.referencePath.empty())
    {
        const auto measured = measureReference(options.referencePath, job.run, options.referenceBars);
        if (!measured.baseline)
            return failWith(measured.unreadable ? exitNoInput : exitUsage, measured.error);
        reference = measured.baseline;
        job.reference = &*reference;
    }

    // The demo has no input paths, so the size test alone would send it to runBatch with zero
    // files.
    if (options.demo || options.inputPaths.size() == 1)
        return runSingle(options, job, plan);
    return runBatch(options, job, plan);
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}
