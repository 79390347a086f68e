// The start-up update check, run once at the window's first activation:
// compare the published version with our own and, when it differs, fetch the
// updater beside the program, start it and close the window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/message_box.h"
#include "text/text.h"

namespace velmora {

// The version this program reports; the published one is compared with it
// byte for byte.
inline constexpr std::string_view kOwnVersion = "V20190522";

// The longest the version text may take to read, everything included; the
// window waits for it at its first activation, so a slow or silent host
// holds the window up for no longer than this.
inline constexpr std::chrono::seconds kVersionReadTimeLimit{10};

// Where the check reads the version text and fetches the updater.
struct UpdateSite {
  Text versionUrl;
  // Must begin with "https://": the check fetches a program no other way.
  Text updaterUrl;
  // Host of the storage console named in the updater request's Referer line.
  Text consoleHost;
  // PEM file of the authorities HTTPS certificates are verified against,
  // replacing the system's store (tests trust a generated authority); empty in
  // a real run, meaning the system's store.
  std::string caFile;
};

// The site compiled in from VELMORA_UPDATE_BASE_URL and
// VELMORA_UPDATE_CONSOLE_HOST.
UpdateSite BuiltInUpdateSite();

// False for a site that must not be contacted: an updater address that is not
// https, or a host under the reserved ".invalid" domain (the build's default,
// meaning "no update location configured").
bool IsUpdateSiteUsable(const UpdateSite& site);

// Starts the program at `path` detached, through the platform; true if it
// started.
bool StartUpdater(const std::filesystem::path& path);

// Runs a download on the calling thread and returns when it ends.
void RunDownloadHere(const std::function<void()>& download);

// What the check needs from the window that runs it. The last three members
// default to the real process start, the real site and a download on the
// calling thread; the window and tests replace them.
struct UpdateEnvironment {
  platform::MessageBoxService& messageBox;
  // Destroys the main window without asking, which ends the program.
  std::function<void()> destroyWindow;
  // Where the updater is written.
  std::filesystem::path runDirectory;
  std::function<bool(const std::filesystem::path& path)> startProgram =
      StartUpdater;
  UpdateSite site = BuiltInUpdateSite();
  // Runs the updater download and returns once it has ended; the window runs
  // it behind a progress dialog so that it keeps painting meanwhile.
  std::function<void(const std::function<void()>& download)> runDownload = RunDownloadHere;
};

enum class UpdateOutcome {
  kSiteUnusable,    // nothing contacted
  kNoVersion,       // version text missing, unreadable or without markers
  kSameVersion,
  kDownloadFailed,  // no whole, non-empty updater with status 200
  kWriteFailed,     // the updater could not be stored; any earlier file kept
  kStartFailed,     // the updater is stored but would not start
  kStarted,         // the updater runs and the window was destroyed
};

// Runs the whole check on the calling (GUI) thread: it blocks while the
// version text is read (kVersionReadTimeLimit at most), announces a
// differing version with an OK-only box and hands the updater download to
// `runDownload`. Only
// kStarted destroys the window: every other outcome leaves the program
// running as if no update had been published.
UpdateOutcome CheckForUpdate(const UpdateEnvironment& environment);

// The code of the last status line ("HTTP/1.1 200 OK") in a raw response
// header text; 0 when there is none or its code is not three digits.
int LastResponseStatus(std::string_view responseHeaders);

}  // namespace velmora
