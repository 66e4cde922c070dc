#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarn6::triage
{
// Which file a path names, independent of its spelling: the device and inode
// of the file (links resolved), or, for a file that does not exist yet, those
// of its folder plus its name in that folder, or, when the folder does not
// exist either (an --out-dir still to be made), its full path alone.
struct FileKey
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string nameInFolder; // empty when the file itself exists; the full path when its folder does not

    bool operator==(const FileKey& other) const
    {
        return device == other.device && inode == other.inode && nameInFolder == other.nameInFolder;
    }
};

FileKey fileKeyOf(const std::string& path);

struct NamedPath
{
    std::string role; // "--report", "input", ...
    std::string path;
};

// Checks before any work that no output names an input or another output.
// Returns an empty string when the plan is safe, otherwise the reason.
std::string checkOutputPlan(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

// Writes `size` bytes to a temporary file beside `path` and renames it over
// `path` only when the whole content is on disk, so an interrupted run leaves
// either the old file or the complete new one. A link is followed: the file
// it points to is replaced, the link stays. Returns an empty string on
// success, otherwise the reason.
std::string writeFileAtomically(const std::string& path, const void* data, std::size_t size);

// Removes this process's half-written temporary files when it is stopped by
// SIGINT, SIGTERM, SIGHUP or SIGXFSZ (file too large), then exits with 128 +
// the signal number. Signals ignored at start stay ignored.
void removeTemporaryFilesOnSignals();
} // namespace tarn6::triage
