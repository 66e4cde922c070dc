// The tool must never destroy a user's audio: outputs that name an input (or
// each other) are refused before any work, outputs are replaced atomically,
// and damaged or hostile input files end in a clear outcome, never a crash.
#include "ToolTestSupport.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarn6::tooltest;

namespace
{
// Writes the low `bytes` bytes of the value, least significant first: 48000 is 0xBB80, so four
// bytes come out as 80 bb 00 00. `bytes` must not exceed 4, the width of the value.
void appendLE(juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A canonical 44-byte WAV header followed by `data` (which may be shorter or
// longer than the header claims).
juce::MemoryBlock rawWav(int channels, juce::uint32 rate, int bits, int format, juce::uint32 claimedDataBytes,
                         const juce::MemoryBlock& data = {})
{
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own first 8 bytes: 36 bytes of header plus the
    // data. A claim of 96000 gives 96036.
    appendLE(out, 36 + claimedDataBytes, 4);
    out.write("WAVEfmt ", 8);
    appendLE(out, 16, 4);
    appendLE(out, static_cast<juce::uint32>(format), 2);
    appendLE(out, static_cast<juce::uint32>(channels), 2);
    appendLE(out, rate, 4);
    // Bytes per second, then bytes per frame: 48 kHz, 2 channels and 16 bits give 192000 and 4.
    // The product is unsigned and wraps for huge rates, which is harmless in a header that is
    // meant to be absurd.
    appendLE(out, rate * static_cast<juce::uint32>(channels * bits / 8), 4);
    appendLE(out, static_cast<juce::uint32>(channels * bits / 8), 2);
    appendLE(out, static_cast<juce::uint32>(bits), 2);
    out.write("data", 4);
    // Takes the claimed size and not data.getSize(), so a test can promise more audio than the
    // file holds.
    appendLE(out, claimedDataBytes, 4);
    out.write(data.getData(), data.getSize());
    return out.getMemoryBlock();
}

// A minimal AIFF at 48 kHz: FORM, COMM and SSND chunks, `frames` frames of
// silence (big-endian throughout).
juce::MemoryBlock rawAiff(int channels, int bits, juce::uint32 frames)
{
    // 4000 channels of 16 bits make a frame of 8000 bytes; 2 channels make one of 4.
    const auto frameBytes = static_cast<juce::uint32>(channels * bits / 8);
    const auto dataBytes = frames * frameBytes;
    juce::MemoryOutputStream out;
    out.write("FORM", 4);
    // 4 bytes for "AIFF", 26 for the COMM chunk with its 8-byte header, 16 for the SSND header
    // with its two fields, then the samples. Three seconds of 16-bit stereo are 576000 bytes, so
    // the size is 576046.
    out.writeIntBigEndian(static_cast<int>(4 + 26 + 16 + dataBytes));
    out.write("AIFFCOMM", 8);
    // 2 bytes of channels, 4 of frames, 2 of bits and 10 of sample rate make the 18.
    out.writeIntBigEndian(18);
    out.writeShortBigEndian(static_cast<short>(channels));
    out.writeIntBigEndian(static_cast<int>(frames));
    out.writeShortBigEndian(static_cast<short>(bits));
    // The exponent 0x400e less the bias 16383 is 15, so the top 16 bits of the mantissa read as a
    // whole number: 0xbb80 is 48000.
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    out.write(rate48k, sizeof(rate48k));
    out.write("SSND", 4);
    // The 8 covers the offset and block size fields that follow, both zero here.
    out.writeIntBigEndian(static_cast<int>(8 + dataBytes));
    out.writeIntBigEndian(0);
    out.writeIntBigEndian(0);
    out.writeRepeatedByte(0, dataBytes);
    return out.getMemoryBlock();
}

// Starts the file with a format's signature and fills the rest with noise, so that it looks like
// that format only at its very beginning.
juce::MemoryBlock randomBytes(const char* magic, int size)
{
    juce::MemoryOutputStream out;
    out.write(magic, std::strlen(magic));
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random(1234);
    for (int i = 0; i < size; ++i)
        out.writeByte(static_cast<char>(random.nextInt(256)));
    return out.getMemoryBlock();
}

class ToolSafety : public TriageTool
{
protected:
    // Writes steady WAV data whatever the extension says; `name` may include a subfolder, which
    // must exist already. The default of 6 s is three bars.
    void writeSong(const char* name, double seconds = 6.0)
    {
        writeWav(dir.getChildFile(name), seconds, 2, [](double t) { return fiveTones(t, false); });
    }

    // Lists the top level only, sorted so that two listings compare equal whatever order the file
    // system returns.
    juce::StringArray namesInDir() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(
                 dir, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            names.add(entry.getFile().getFileName());
        // The first pass skips hidden files; this one adds them, so a leftover temporary file
        // whose name starts with a dot is noticed too.
        for (const auto& entry : juce::RangedDirectoryIterator(dir, false, ".*", juce::File::findFiles))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }
};
} // namespace

TEST_F(ToolSafety, OutputsNamingAnInputOrEachOtherAreRefusedAndNothingIsTouched)
{
    writeSong("song.wav");
    writeSong("ref.wav");
    ASSERT_TRUE(dir.getChildFile("sub").createDirectory());
    writeSong("sub/take.txt"); // audio that happens to carry the name of a report
    // The symbolic link resolves to the song's path, but the hard link is a second name of equal
    // rank: no path comparison can tell that it is the same file.
    ASSERT_EQ(symlink(path("song.wav").toRawUTF8(), path("link.wav").toRawUTF8()), 0);
    ASSERT_EQ(link(path("song.wav").toRawUTF8(), path("hard.wav").toRawUTF8()), 0);
    const juce::String song = path("song.wav");
    // Names the song by a detour through sub, so comparing the text of the paths is not enough
    // either.
    const juce::String dotted = dir.getFullPathName() + "/sub/../song.wav";

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // Besides outputs named outright, this covers derived ones: with --out-dir, take.txt gets its
    // report as take.txt and song.wav as song.txt. The folder `new` does not exist, so the clash
    // must be found without files to look up.
    const Case cases[] = {
        { { song, "--report", song }, "it is the input file" },
        { { song, "--json", song }, "it is the input file" },
        { { song, "--plot", song }, "it is the input file" },
        { { song, "--summary", song }, "it is the input file" },
        { { song, "--report", dotted }, "it is the input file" },
        { { song, "--report", path("link.wav") }, "it is the input file" },
        { { path("link.wav"), "--json", song }, "it is the input file" },
        { { song, "--report", path("hard.wav") }, "it is the input file" },
        { { song, "--reference", path("ref.wav"), "--report", path("ref.wav") }, "it is the reference" },
        { { path("sub/take.txt"), song, "--out-dir", path("sub") }, "it is the input file" },
        { { song, "--report", path("out.txt"), "--json", dir.getFullPathName() + "/./out.txt" },
          "names the same file" },
        { { song, "--summary", path("song.txt"), "--out-dir", dir.getFullPathName() }, "names the same file" },
        { { song, "--summary", path("new/song.txt"), "--out-dir", path("new") }, "names the same file" },
    };

    const auto before = fileText(dir.getChildFile("song.wav"));
    const auto namesBefore = namesInDir();
    for (const auto& c : cases)
    {
        const auto run = runTool(c.args);
        const auto label = c.args.joinIntoString(" ");
        EXPECT_EQ(run.exitCode, 64) << label << "\n" << run.output;
        EXPECT_NE(run.output.find("refusing to write"), std::string::npos) << label << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << label << "\n" << run.output;
        EXPECT_EQ(fileText(dir.getChildFile("song.wav")), before) << label;
        // Would reveal a temporary file, a stray output or a folder `new` created before the
        // refusal.
        EXPECT_EQ(namesInDir(), namesBefore) << label;
    }
}

TEST_F(ToolSafety, AnExistingOutputIsReplacedWholeAndKeepsItsPermissions)
{
    writeSong("song.wav");
    const auto report = dir.getChildFile("report.txt");
    ASSERT_TRUE(report.replaceWithText("old report"));
    // 0640 differs from the 0644 that a newly created file gets under the common umask of 022, so
    // a replacement that did not take over the old mode would show.
    ASSERT_EQ(chmod(report.getFullPathName().toRawUTF8(), 0640), 0);

    const auto run = runTool({ path("song.wav"), "--window", "1", "--quiet", "--report", report.getFullPathName() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(fileText(report).find("TRIAGE REPORT"), std::string::npos);
    struct stat info
    {
    };
    ASSERT_EQ(stat(report.getFullPathName().toRawUTF8(), &info), 0);
    // The mask strips the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Only the input and the report remain, so the replacement left no temporary file.
    EXPECT_EQ(namesInDir(), juce::StringArray({ "report.txt", "song.wav" }));
}

// A run cut short while it writes (here by the file-size limit) leaves the
// previous file whole. When the failure is reported instead of killing the
// process, the tool says so, exits 73 and leaves no temporary file behind.
TEST_F(ToolSafety, AnInterruptedWriteLeavesTheOldFile)
{
    // The longer recording matters for its JSON, which has to outgrow the file-size limit set
    // below.
    writeSong("song.wav", 18.0);
    const auto json = dir.getChildFile("state.json");
    ASSERT_TRUE(json.replaceWithText("old state"));
    const juce::String command =
        toolPath() + " " + path("song.wav").quoted() + " --window 1 --quiet --json " + json.getFullPathName().quoted();

    // Bash counts this limit in units of 1024 bytes, so writing past 4 KiB raises SIGXFSZ. The
    // trailing exit keeps bash waiting as the parent, and bash reports a death by signal as 128
    // plus the signal's number.
    const auto killed = runShell("ulimit -f 4; " + command + "; exit $?");
    EXPECT_EQ(killed.exitCode, 128 + SIGXFSZ) << killed.output;
    EXPECT_EQ(fileText(json), "old state");
    EXPECT_EQ(namesInDir(), juce::StringArray({ "song.wav", "state.json" })) << "temporary file removed";
    // An ignored signal stays ignored across exec, so the write now fails with an error that the
    // tool can handle. Because exec replaces the shell, the status is the tool's own.
    const auto reported = runShell("trap '' XFSZ; ulimit -f 4; exec " + command);
    EXPECT_EQ(reported.exitCode, 73) << reported.output;
    EXPECT_NE(reported.output.find("cannot write"), std::string::npos) << reported.output;
    EXPECT_EQ(fileText(json), "old state");
    EXPECT_EQ(namesInDir(), juce::StringArray({ "song.wav", "state.json" }));
}

TEST_F(ToolSafety, DamagedAndHostileFilesEndInAClearOutcome)
{
    enum Expect
    {
        analysed, // a complete report and a verdict status (0, 1 or 2)
        refused   // status 66 with a message naming the file
    };
    // A tone on the left and silence on the right.
    auto sine = [](double t) { return std::make_pair(static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t)), 0.0f); };
    auto steady = [](double t) { return fiveTones(t, false); };
    // Replaces the first 50 ms of every second, 2400 of 48000 frames, with `bad` in both channels.
    // The returned function copies what it uses, since it outlives this call.
    auto withBursts = [=](float bad) {
        return [=](double t) {
            const bool burst = std::fmod(t, 1.0) < 0.05;
            return burst ? std::make_pair(bad, bad) : steady(t);
        };
    };

    // `make` writes the file at the path it is given; the loop below runs the tool on it and
    // checks for the outcome in `expect`.
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
        Expect expect;
    };
    // The refused entries are rejected as input, while strange but readable audio must still get a
    // report. 1e-40 lies below the smallest normal float, about 1.2e-38. One.wav asks for 1.5
    // frames, which writeWav cuts to 1; the half keeps rounding from making it 0.
    const Case cases[] = {
        { "nan.wav", [&](auto& f) { writeWav(f, 6.0, 2, withBursts(std::nanf(""))); }, analysed },
        { "inf.wav", [&](auto& f) { writeWav(f, 6.0, 2, withBursts(INFINITY)); }, analysed },
        { "denormal.wav", [](auto& f) { writeWav(f, 3.0, 2, [](double) { return std::make_pair(1e-40f, -1e-40f); }); },
          analysed },
        { "dc.wav", [](auto& f) { writeWav(f, 6.0, 2, [](double) { return std::make_pair(0.5f, 0.5f); }); }, analysed },
        { "square.wav",
          [](auto& f) {
              // 100 periods a second, so the value flips between full scale up and down every 240
              // frames.
              writeWav(f, 6.0, 2, [](double t) {
                  const float v = std::fmod(t * 100.0, 1.0) < 0.5 ? 1.0f : -1.0f;
                  return std::make_pair(v, v);
              });
          },
          analysed },
        { "six.wav", [&](auto& f) { writeWav(f, 6.0, 6, steady); }, analysed },
        { "one.wav", [&](auto& f) { writeWav(f, 1.5 / 48000.0, 2, sine); }, analysed },
        { "truncated.wav",
          [&](auto& f) {
              // Written whole and then cut to a third, so the header still announces 6 s while
              // about 2 s of audio remain.
              writeWav(f, 6.0, 2, steady);
              juce::MemoryBlock whole;
              f.loadFileAsData(whole);
              f.replaceWithData(whole.getData(), whole.getSize() / 3);
          },
          analysed },
        // Read as the silence its header promises: no baseline.
        { "header-only.wav", [](auto& f) { f.replaceWithData(rawWav(2, 48000, 16, 1, 96000).getData(), 44); },
          analysed },
        { "zero-channels.wav",
          [](auto& f) {
              const auto data = rawWav(0, 48000, 16, 1, 4000, juce::MemoryBlock(4000, true));
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
        { "zero-rate.wav",
          [](auto& f) {
              const auto data = rawWav(2, 0, 16, 1, 4000, juce::MemoryBlock(4000, true));
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
        // A header claiming 4 GHz would otherwise size the read buffers by it.
        { "absurd-rate.wav",
          [](auto& f) {
              const auto data = rawWav(2, 4000000000u, 16, 1, 4000, juce::MemoryBlock(4000, true));
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
        // JUCE's AIFF reader makes no progress on frames over 5760 bytes: a
        // header claiming thousands of channels would hang the tool.
        { "many-channels.aiff",
          [](auto& f) {
              const auto data = rawAiff(4000, 16, 8);
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
        { "stereo.aiff",
          [](auto& f) {
              // Three seconds of well-formed silence from the same builder: as this one is read,
              // the refusal above is down to the channel count.
              const auto data = rawAiff(2, 16, 48000 * 3);
              f.replaceWithData(data.getData(), data.getSize());
          },
          analysed },
        // A 93-byte file whose sampler chunk claims 512 MiB: the reader
        // allocated that much and parsed 22 million phantom loops (minutes).
        { "sampler-chunk-bomb.wav",
          [](auto& f) {
              juce::MemoryOutputStream bytes;
              juce::Base64::convertFromBase64(bytes,
                                              "UklGRkQDAABXQVZFc21wbGlkACABAEECAESsAASxEAACABAACGRhdGEgAwAAAG1iY2lk"
                                              "AAABAAIARKwABLEAAgAQEAAAZGF0YSADAAAAAAAARwOKBooG9AzFCR0T");
              f.replaceWithData(bytes.getData(), bytes.getDataSize());
          },
          refused },
        { "empty.wav", [](auto& f) { f.create(); }, refused },
        { "text.wav", [](auto& f) { f.replaceWithText("RIFF? no, just some notes about the mix\n"); }, refused },
        { "garbage.flac",
          [](auto& f) {
              const auto data = randomBytes("fLaC", 8000);
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
        { "garbage.ogg",
          [](auto& f) {
              const auto data = randomBytes("OggS", 8000);
              f.replaceWithData(data.getData(), data.getSize());
          },
          refused },
    };

    // Gathers the paths while the files are tested one by one; they stay on disk for the batch run
    // at the end.
    juce::StringArray batch;
    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile(c.name);
        c.make(file);
        batch.add(file.getFullPathName());

        const auto run = runTool({ file.getFullPathName(), "--window", "1" });
        if (c.expect == analysed)
        {
            EXPECT_GE(run.exitCode, 0) << c.name << "\n" << run.output;
            EXPECT_LE(run.exitCode, 2) << c.name << "\n" << run.output;
            EXPECT_NE(run.output.find("--- CHRONOLOGICAL CORRECTION FLAGS"), std::string::npos) << c.name;
            // A plain substring search over all the output, so a word such as "info" would match
            // too.
            for (const char* bad : { "nan", "inf", "NaN", "Inf" })
                EXPECT_EQ(run.output.find(bad), std::string::npos) << c.name << " prints " << bad << "\n" << run.output;
        }
        else
        {
            EXPECT_EQ(run.exitCode, 66) << c.name << "\n" << run.output;
            // The message has to name the file, or a user with many inputs could not tell which
            // one failed.
            EXPECT_NE(run.output.find(c.name), std::string::npos) << run.output;
        }
    }

    // All of them in one batch: each gets its row and the status is the worst.
    batch.add("--jobs");
    batch.add("2");
    const auto run = runTool(batch, juce::ChildProcess::wantStdOut);
    // The refused files give 66, which outranks the verdicts of the files that could be analysed.
    EXPECT_EQ(run.exitCode, 66) << run.output;
    for (const auto& c : cases)
        EXPECT_NE(run.output.find(c.name), std::string::npos) << c.name << "\n" << run.output;
}
