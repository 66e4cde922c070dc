// Several files in one run, the summary table, the drift pictures and a
// baseline taken from a reference recording.
#include "ToolTestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <regex>

using namespace tarn6::tooltest;

namespace
{
// Gives each test a fresh directory with four recordings: one that drifts, one steady, one too
// short for a baseline, and a mono one whose file name repeats in another folder.
class TriageBatch : public TriageTool
{
protected:
    void SetUp() override
    {
        // Has to come first: it creates the directory that the files below are written into.
        TriageTool::SetUp();
        writeWav(dir.getChildFile("golden.wav"), 18.0, 2, goldenSignal);
        writeWav(dir.getChildFile("steady.wav"), 10.0, 2, [](double t) { return fiveTones(t, false); });
        writeWav(dir.getChildFile("short.wav"), 1.0, 2, [](double t) { return fiveTones(t, false); });
        ASSERT_TRUE(dir.getChildFile("other").createDirectory());
        writeWav(dir.getChildFile("other/steady.wav"), 10.0, 1, [](double t) { return fiveTones(t, false); });
    }

    // The order matters to the tests: rows are checked by position, and the first steady.wav keeps
    // the plain output name while the later one becomes steady-2.
    juce::StringArray batchFiles() const
    {
        return { path("golden.wav"), path("steady.wav"), path("short.wav"), path("other/steady.wav") };
    }
};

// Yields an invalid image when the file is missing or cannot be decoded, so callers check
// isValid() before they look at pixels.
juce::Image loadPng(const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom(file);
}

// How many pixels of the picture carry exactly this colour.
int pixelsOf(const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    // Samples every second pixel in both directions, so the result is about a quarter of the true
    // number: a 1600x900 picture has 800 x 450 = 360000 pixels examined. Alpha is forced to opaque
    // on the image side, so only red, green and blue decide.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            count += image.getPixelAt(x, y).withAlpha(1.0f) == colour ? 1 : 0;
    return count;
}
} // namespace

// Each file's report and JSON from a batch are byte-identical to a single run
// of that file; names that collide get -2; the status is the worst verdict.
TEST_F(TriageBatch, OutputsMatchSingleRunsAndNamesNeverCollide)
{
    auto args = batchFiles();
    args.addArray({ "--window", "1", "--out-dir", path("out"), "--summary", path("summary.csv"), "--jobs", "3" });
    // Standard output alone is captured, which keeps anything sent to standard error out of the
    // table matched below.
    const auto run = runTool(args, juce::ChildProcess::wantStdOut);
    EXPECT_EQ(run.exitCode, 2) << "INIT of short.wav is the worst\n" << run.output;

    const auto out = dir.getChildFile("out");
    // Pairs an input with the base name its outputs are expected to have in the batch's directory.
    struct Single
    {
        const char* input;
        const char* name;
    };
    for (const auto& single : { Single { "golden.wav", "golden" }, Single { "steady.wav", "steady" },
                                Single { "short.wav", "short" }, Single { "other/steady.wav", "steady-2" } })
    {
        // Each round overwrites single.txt and single.json, so both comparisons must be made
        // before the next run. The options that shape the analysis are the same as in the batch.
        runTool({ path(single.input), "--window", "1", "--quiet", "--report", path("single.txt"), "--json",
                  path("single.json") });
        EXPECT_EQ(fileText(out.getChildFile(juce::String(single.name) + ".txt")),
                  fileText(dir.getChildFile("single.txt")))
            << single.input;
        EXPECT_EQ(fileText(out.getChildFile(juce::String(single.name) + ".json")),
                  fileText(dir.getChildFile("single.json")))
            << single.input;
    }

    // One row per file, in command-line order.
    const std::regex goldenRow(
        R"(golden\.wav +0:18 +48000 +2 +B001-B002 +WARN +5 +PRES \+4\.\d dB @ B00\d +-5\d% @ B00\d)");
    // The drift doubles the PRES amplitude, so its power share goes from 1/5 to 4/8, a factor of
    // 2.5 or about 4 dB. Width falls from 100 % to about 42 %, hence a drop of fifty-odd percent.
    // The last digits and the bar numbers are left open.
    EXPECT_TRUE(std::regex_search(run.output, goldenRow)) << run.output;
    const std::regex shortRow(R"(short\.wav +0:01 +48000 +2 +- +INIT +0 +- +-)");
    // Without a baseline there is nothing to compare with, so the baseline and both drift columns
    // hold a dash.
    EXPECT_TRUE(std::regex_search(run.output, shortRow)) << run.output;
    // Three jobs may finish in a different order, but the rows must still follow the command line.
    EXPECT_LT(run.output.find("golden.wav"), run.output.find("short.wav"));

    const auto csv = juce::StringArray::fromLines(juce::String(fileText(dir.getChildFile("summary.csv"))).trim());
    // A header and one line for each of the four inputs.
    ASSERT_EQ(csv.size(), 5);
    EXPECT_TRUE(csv[0].startsWith("file,duration_s,sample_rate,channels,baseline_start_bar"));
    // The row reads: 18 s, 48 kHz, stereo, baseline bars 1 to 2, then the verdict, the number of
    // flags and the worst band with its deviation.
    EXPECT_TRUE(csv[1].startsWith(path("golden.wav") + ",18.000,48000,2,1,2,WARN,5,PRES,4.")) << csv[1];
    // The single channel proves that this is the row of the mono file and not of the other
    // steady.wav.
    EXPECT_TRUE(csv[4].startsWith(path("other/steady.wav") + ",10.000,48000,1,1,2,PASS,0,")) << csv[4];
}

TEST_F(TriageBatch, OneJobAndManyJobsGiveTheSameFiles)
{
    // The job count doubles as the name of the output directory, so the two runs stay apart for
    // the comparison.
    for (const auto* jobs : { "1", "4" })
    {
        auto args = batchFiles();
        args.addArray({ "--window", "1", "--quiet", "--out-dir", path(jobs), "--jobs", jobs });
        runTool(args);
    }
    // Covers a drifting file, a renamed one and one without a baseline. The -2 suffix in
    // particular must not depend on which job finishes first.
    for (const auto* name : { "golden.txt", "golden.json", "steady-2.txt", "short.json" })
        EXPECT_EQ(fileText(dir.getChildFile("1").getChildFile(name)),
                  fileText(dir.getChildFile("4").getChildFile(name)))
            << name;
}

TEST_F(TriageBatch, AnUnreadableFileGetsItsRowAndTheOthersGoOn)
{
    dir.getChildFile("notes.wav").replaceWithText("not audio");
    // One file with the wrong content, one good file and one that does not exist; the good one
    // stands between the two failures to show that the first does not stop the run.
    const auto run = runTool({ path("notes.wav"), path("steady.wav"), path("missing.flac"), "--window", "1",
                               "--out-dir", path("out"), "--summary", path("s.csv") },
                             juce::ChildProcess::wantStdOut);
    // The error status wins over the 0 that steady.wav alone would give.
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_NE(run.output.find("ERROR"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("notes.wav: not a readable WAV"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("missing.flac: no such file"), std::string::npos) << run.output;
    EXPECT_TRUE(dir.getChildFile("out/steady.txt").existsAsFile());
    // An input that could not be read must not leave a report that looks like a result.
    EXPECT_FALSE(dir.getChildFile("out/notes.txt").exists());
    EXPECT_NE(fileText(dir.getChildFile("s.csv")).find(",ERROR,"), std::string::npos);
}

// The demo mix drifts in PRES, MID and width: the picture shows those traces,
// the threshold lines and the baseline; a file without a baseline still gets a
// picture with its header.
TEST_F(TriageBatch, DriftPictures)
{
    const auto run = runTool({ "--demo", "--quiet", "--plot", path("demo.png") });
    // Drift was found, so the status is 1 and not 0.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto demo = loadPng(dir.getChildFile("demo.png"));
    ASSERT_TRUE(demo.isValid());
    EXPECT_EQ(demo.getWidth(), 1600);
    EXPECT_EQ(demo.getHeight(), 900);
    // Only exact matches count, so pixels blended with the background are left out. 200 sampled
    // pixels stand for roughly 800 in the picture.
    EXPECT_GT(pixelsOf(demo, juce::Colour(0xff00e5ff)), 200) << "PRES trace";
    EXPECT_GT(pixelsOf(demo, juce::Colour(0xffa78bfa)), 200) << "MID trace";

    // Here only the pictures matter; short.wav has no baseline, yet must get one of the requested
    // size.
    runTool({ path("golden.wav"), path("short.wav"), "--quiet", "--window", "1", "--out-dir", path("out"), "--plots",
              "--plot-size", "800x450" });
    for (const auto* name : { "out/golden.png", "out/short.png" })
    {
        const auto image = loadPng(dir.getChildFile(name));
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), 800) << name;
        EXPECT_EQ(image.getHeight(), 450) << name;
    }
}

TEST_F(TriageBatch, ReferenceBaseline)
{
    // The drifted section on its own, judged against the steady mix: drifted
    // from the first window on. Judged by itself it captures the drift as its
    // baseline and passes.
    writeWav(dir.getChildFile("drifted.wav"), 8.0, 2, [](double t) { return fiveTones(t, true); });
    const auto own = runTool({ path("drifted.wav"), "--window", "1" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ(own.exitCode, 0) << own.output;

    const auto judged = runTool({ path("drifted.wav"), "--window", "1", "--reference", path("steady.wav") },
                                juce::ChildProcess::wantStdOut);
    EXPECT_EQ(judged.exitCode, 1) << judged.output;
    // The reference lasts 10 s, which at 2 s a bar makes bars 1 to 5: the whole file serves as
    // baseline.
    EXPECT_NE(judged.output.find("Baseline: REFERENCE steady.wav (B001-B005 | 00:00:080 - "), std::string::npos)
        << judged.output;
    EXPECT_NE(judged.output.find("  B001  | 00:00:"), std::string::npos) << "flagged from the first bar\n"
                                                                         << judged.output;
    // The same rise of about 4 dB as in the golden file, now measured against another recording.
    EXPECT_NE(judged.output.find("| PRES   | +4."), std::string::npos) << judged.output;

    // In a batch the summary says the baseline came from the reference.
    const auto batch = runTool({ path("drifted.wav"), path("golden.wav"), "--window", "1", "--reference",
                                 path("steady.wav"), "--summary", path("ref.csv") },
                               juce::ChildProcess::wantStdOut);
    EXPECT_NE(batch.output.find("REF B001-B005"), std::string::npos) << batch.output;
    // The reference's name is the next to last field and the last one is empty, hence the comma
    // before the line end.
    EXPECT_NE(fileText(dir.getChildFile("ref.csv")).find(",steady.wav,\n"), std::string::npos)
        << fileText(dir.getChildFile("ref.csv"));

    // Bars of the reference, and the steady file against itself.
    const auto bars =
        runTool({ path("steady.wav"), "--window", "1", "--reference", path("steady.wav"), "--reference-bars", "2-3" },
                juce::ChildProcess::wantStdOut);
    EXPECT_EQ(bars.exitCode, 0) << bars.output;
    // Bar 2 starts 2 s into the file, which is why the time range begins at 00:02.
    EXPECT_NE(bars.output.find("Baseline: REFERENCE steady.wav (B002-B003 | 00:02:"), std::string::npos) << bars.output;
    EXPECT_NE(bars.output.find("(0 TOTAL)"), std::string::npos) << bars.output;

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // A missing reference is an input error and gives 66; the others are usage errors and give 64.
    // Bars 40-50 are well formed but lie beyond the five bars of steady.wav, while 3-2 fails as a
    // range.
    const Case errors[] = {
        { { path("steady.wav"), "--reference", path("missing.wav") }, 66, "--reference" },
        { { path("steady.wav"), "--reference", path("steady.wav"), "--reference-bars", "40-50" },
          64,
          "no analysed (non-silent) audio in bars 40-50" },
        { { path("steady.wav"), "--reference-bars", "1-2" }, 64, "needs --reference" },
        { { path("steady.wav"), "--reference", path("steady.wav"), "--reference-bars", "3-2" }, 64, "A-B" },
        { { path("steady.wav"), "--reference", path("steady.wav"), "--baseline-at", "2" }, 64, "not both" },
    };
    for (const auto& c : errors)
    {
        // Captures both output streams, so the message is found whichever one it is written to.
        const auto run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.joinIntoString(" ") << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args.joinIntoString(" ") << "\n" << run.output;
    }
}
