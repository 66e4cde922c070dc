/*
 * Runs the triage command line tool as a child process and checks what a caller sees: the exit
 * code, the printed text and the written files. Apart from the demo test, the tests synthesise a
 * WAV from a function of time into the test's own folder and run the tool on it. Two tests compare
 * the whole report with the same golden_report.txt, so a change to the report's wording, its
 * layout or goldenSignal breaks both until that fixture is renewed.
 */
#include "ToolTestSupport.h"

using namespace tarn6::tooltest;

// The fixture was checked by hand against the report format: with a 1-bar
// window (47 frames) the baseline is the first 47 frames, bar 1 at 0.080 s (the
// first frame completes in the sixth 768-sample block) to bar 2 at 2.032 s; the
// drift section flags PRES at about +4 dB and WIDTH at about -58 %, other bands
// fall by about 2 dB (within the threshold), and all of it recovers later.
TEST_F(TriageTool, GoldenReport)
{
    writeWav(dir.getChildFile("golden.wav"), 18.0, 2, goldenSignal);
    const auto run = runTool({ path("golden.wav"), "--window", "1", "--report", path("report.txt"), "--quiet" });
    // Exit code 1 stands for a run that raised flags. It stays 1 although the drift has recovered
    // by the end of the file.
    EXPECT_EQ(run.exitCode, 1) << run.output;

    juce::MemoryBlock written;
    ASSERT_TRUE(dir.getChildFile("report.txt").loadFileAsData(written));
    juce::MemoryBlock golden;
    ASSERT_TRUE(juce::File(TARN6_TOOL_FIXTURES).getChildFile("golden_report.txt").loadFileAsData(golden));
    EXPECT_EQ(written.toString().toStdString(), golden.toString().toStdString());

    // The text comparison cannot reveal a wrong format that the report and the fixture share, so
    // the raw bytes are checked on their own: no byte-order mark, and a carriage return before
    // each line feed.
    const auto* bytes = static_cast<const unsigned char*>(written.getData());
    ASSERT_GT(written.getSize(), 3u);
    EXPECT_FALSE(bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) << "no byte-order mark";
    for (size_t i = 0; i < written.getSize(); ++i)
    {
        if (bytes[i] == '\n')
        {
            // The i > 0 test keeps a line feed in the first byte from reading before the block.
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }
}

// Uses the same fixture as GoldenReport, with its CR LF line ends folded to single line feeds. The
// comparison is exact, so only standard output is requested; text from standard error would spoil
// it.
TEST_F(TriageTool, StandardOutputCarriesTheReportWithPlainLineFeeds)
{
    writeWav(dir.getChildFile("golden.wav"), 18.0, 2, goldenSignal);
    const auto run = runTool({ path("golden.wav"), "--window", "1" }, juce::ChildProcess::wantStdOut);
    juce::MemoryBlock golden;
    ASSERT_TRUE(juce::File(TARN6_TOOL_FIXTURES).getChildFile("golden_report.txt").loadFileAsData(golden));
    EXPECT_EQ(run.output, golden.toString().replace("\r\n", "\n").toStdString());
}

TEST_F(TriageTool, JsonHasTheShapeOfTheAnalysisMessage)
{
    writeWav(dir.getChildFile("golden.wav"), 18.0, 2, goldenSignal);
    runTool({ path("golden.wav"), "--window", "1", "--json", path("state.json"), "--quiet" });
    const auto json = juce::JSON::parse(dir.getChildFile("state.json"));
    auto* root = json.getDynamicObject();
    ASSERT_NE(root, nullptr);

    const juce::StringArray expectedKeys { "hasBaseline",
                                           "baselineLocked",
                                           "baselineCapturing",
                                           "baselineStartBar",
                                           "baselineEndBar",
                                           "baselineProgress",
                                           "windowFill",
                                           "signalActive",
                                           "bpm",
                                           "bar",
                                           "timeSec",
                                           "overallStatus",
                                           "bands",
                                           "stereo",
                                           "history",
                                           "alerts" };
    juce::StringArray keys;
    // The properties keep their insertion order and StringArray compares item by item, so a key
    // that is added, dropped, renamed or moved fails the test.
    for (const auto& property : root->getProperties())
        keys.add(property.name.toString());
    EXPECT_EQ(keys, expectedKeys);

    ASSERT_EQ(json["bands"].size(), 5);
    // The statuses describe the end of the file, where the drift has recovered, so they read OK
    // while the alerts raised on the way are still listed.
    EXPECT_EQ(json["bands"][3]["status"].toString(), "OK");
    EXPECT_EQ(json["stereo"]["status"].toString(), "OK");
    ASSERT_GT(json["history"].size(), 10);
    EXPECT_EQ(json["history"][0].size(), 7);

    const auto& alerts = json["alerts"];
    // Both entries read below must exist. A later alert has a higher id, so falling ids mean
    // newest first.
    ASSERT_GE(alerts.size(), 2);
    EXPECT_GT(static_cast<int>(alerts[0]["id"]), static_cast<int>(alerts[1]["id"])) << "newest first";
    EXPECT_TRUE(alerts[0]["timeStr"].toString().matchesWildcard("??:??", false));
}

// With one channel heard on both sides, left minus right is zero, hence width 0.0% and correlation
// +1.00.
TEST_F(TriageTool, MonoFileIsAnalysedAsCenteredStereo)
{
    writeWav(dir.getChildFile("mono.wav"), 10.0, 1, [](double t) { return fiveTones(t, false); });
    const auto run = runTool({ path("mono.wav"), "--window", "1" }, juce::ChildProcess::wantStdOut);
    EXPECT_NE(run.output.find("Stereo Width 0.0% | Phase Corr +1.00"), std::string::npos) << run.output;
}

TEST_F(TriageTool, VerdictExitCodes)
{
    writeWav(dir.getChildFile("steady.wav"), 10.0, 2, [](double t) { return fiveTones(t, false); });
    EXPECT_EQ(runTool({ path("steady.wav"), "--window", "1", "--quiet" }).exitCode, 0) << "PASS";

    writeWav(dir.getChildFile("short.wav"), 1.0, 2, [](double t) { return fiveTones(t, false); });
    // No --window is given, but even the shortest choice, one bar of 2 s at 120 BPM, is longer
    // than this 1 s file, so no baseline can be captured.
    const auto shortRun = runTool({ path("short.wav") }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ(shortRun.exitCode, 2) << "INIT";
    EXPECT_NE(shortRun.output.find("Baseline: NOT CAPTURED"), std::string::npos);
}

// Bar 3 starts after two bars of 2 s at 120 BPM, so the locked window is expected at 4 s. The
// searched text stops before the end time, which this test leaves open.
TEST_F(TriageTool, BaselineRequestLocksTheBaselineAtThatBar)
{
    writeWav(dir.getChildFile("steady.wav"), 10.0, 2, [](double t) { return fiveTones(t, false); });
    const auto run =
        runTool({ path("steady.wav"), "--window", "1", "--baseline-at", "3" }, juce::ChildProcess::wantStdOut);
    EXPECT_NE(run.output.find("Baseline: LOCKED (B003-B003 | 00:04:000 - "), std::string::npos) << run.output;
}

// The demo's chorus is brighter and narrower than its verse, so PRES must rise and WIDTH must
// fall. Only the signs are matched, not the amounts.
TEST_F(TriageTool, DemoPrintsAFullReportWithFlags)
{
    const auto run = runTool({ "--demo" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Baseline: AUTO-CAPTURED"), std::string::npos);
    EXPECT_NE(run.output.find("| PRES   | +"), std::string::npos);
    EXPECT_NE(run.output.find("| WIDTH  | -"), std::string::npos);
    EXPECT_NE(run.output.find("RECOVERED"), std::string::npos);
}

// Each row is one command line with its exit code and a fragment of the message: 66 for an input
// that cannot be used, 64 for wrong usage, 73 for output that cannot be written. Rows that test an
// option use a readable file, so the option alone can cause the failure.
TEST_F(TriageTool, BadInputAndOptionsFailClearly)
{
    writeWav(dir.getChildFile("ok.wav"), 1.0, 2, [](double t) { return fiveTones(t, false); });
    dir.getChildFile("notes.wav").replaceWithText("this is not audio");
    const juce::String ok = path("ok.wav");

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { { path("missing.wav") }, 66, "no such file" },
        { { dir.getFullPathName() }, 66, "is a directory" },
        { { path("notes.wav") }, 66, "not a readable" },
        { {}, 64, "no input file" },
        { { ok, "--threshold", "0.5" }, 64, "outside 1 to 9" },
        { { ok, "--threshold", "abc" }, 64, "not a number" },
        { { ok, "--width-tol", "41" }, 64, "outside 5 to 40" },
        { { ok, "--window", "3" }, 64, "1, 2, 4, 8, 16" },
        { { ok, "--window", "1e300" }, 64, "1, 2, 4, 8, 16" },
        { { ok, "--mode", "loud" }, 64, "neither tilt nor absolute" },
        { { ok, "--override", "BASS=3" }, 64, "BAND=DB" },
        { { ok, "--override", "MID=9.5" }, 64, "outside 0 to 9" },
        { { ok, "--bpm", "300" }, 64, "outside 40 to 240" },
        { { ok, "--baseline-at", "2.5" }, 64, "whole bar" },
        { { ok, "--threshold" }, 64, "needs a value" },
        { { ok, "--frobnicate" }, 64, "unknown option" },
        { { ok, "--demo" }, 64, "not both" },
        { { ok, "--quiet", "--report", path("no/such/dir/r.txt") }, 73, "cannot write" },
        { { ok, ok, "--report", path("r.txt") }, 64, "use --out-dir" },
        { { ok, ok, "--plot", path("p.png") }, 64, "use --out-dir" },
        { { ok, "--plots" }, 64, "--plots needs --out-dir" },
        { { ok, "--jobs", "0" }, 64, "outside 1 to 256" },
        { { ok, "--jobs", "2.5" }, 64, "whole number" },
        { { ok, "--plot-size", "1600" }, 64, "WxH" },
        { { ok, "--plot-size", "100x100" }, 64, "WxH" },
    };
    for (const auto& c : cases)
    {
        const auto run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.joinIntoString(" ");
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args.joinIntoString(" ") << "\n" << run.output;
    }
}
