// Archives fetched from the real server into files, and the archive checkers run on them.
#pragma once

#include <cstdint>
#include <string>

// Sends request to 127.0.0.1:port and writes the reply's body (after its header block) to path.
// The reply's head, or empty when none arrived.
std::string fetchBodyToFile(uint16_t port, const std::string& request, const std::string& path);

// Runs unzip -t, 7z t and Python's zipfile test on the archive; an empty text when all three
// found it sound, otherwise what they said.
std::string archiveProblems(const std::string& archive);

// Extracts the archive with Python's zipfile into folder.
bool extractArchive(const std::string& archive, const std::string& folder);
