// Thread, file, process and look services the window and the poll cycles
// take from the platform. Failures are silent: false or an empty value.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/text.h"

namespace velmora::platform {

// The directory of the executable, without a trailing separator. Empty before
// the QCoreApplication exists.
std::filesystem::path RunDirectoryPath();

// Replaces the file's content with `bytes` through a temporary file beside it
// that is renamed over it only once every byte was written and synced to the
// disk, so a crash, a kill or a full disk at any moment leaves either the old
// or the new content, never a cut file. Keeps the old file's permissions.
// True on success; false (old content kept, no temporary left) on failure.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Starts the program named by the command line (GBK; the program and its
// arguments split as a shell would, quotes allowed). Without `wait`, returns
// true as soon as it is started, detached. With `wait`, true when it ran and
// exited normally. False when it could not be started.
bool RunProgram(const Text& commandLine, bool wait = false);

// The cosmetic look of every window of the application, present and future.
// Style 1 is the only one used; every style maps to Qt's Fusion look.
void ApplySkin(int style);

}  // namespace velmora::platform
