// The values the running server works with: the root folder and the stored settings.
#pragma once

#include "server/settings/SettingsSnapshot.h"

#include <string>

// Filled once at start (the root folder from the command line, the rest from the settings store)
// and read-only afterwards, so workers read it without a lock. The password, UsePass and both
// initial paths are those of the snapshot.
struct ServerSettings : SettingsSnapshot {
    // The folder that every path of the file commands is resolved under.
    std::string rootFolder = ".";
};
