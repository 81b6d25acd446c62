// The small files of a folder upload, gathered and sent several to an Upload Files request.
#pragma once

#include "client/cli/CliContext.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::cli {

// Files up to GROUP_FILE_BYTES go in groups, larger ones alone: up to GROUP_FILES files and
// GROUP_BYTES of their bytes in one request, as the web client sends them. A request costs a
// connection and a round trip, far more than a small file's bytes.
inline constexpr uint64_t GROUP_FILE_BYTES = 256 * 1024;
inline constexpr size_t GROUP_FILES = 64;
inline constexpr uint64_t GROUP_BYTES = 2 * 1024 * 1024;

// Sends one file on its own by the single-file path, which reports its failure; true when stored.
using SendAlone = std::function<bool(const std::string& local, const std::string& remote)>;
// Runs once a grouped file is stored (a check such as --verify); false when it failed, reported.
using AfterStored = std::function<bool(const std::string& local, const std::string& remote)>;

class UploadGroup {
  public:
    UploadGroup(const CliContext& cliContext, SendAlone alone, AfterStored stored)
        : context(cliContext), sendAlone(std::move(alone)), afterStored(std::move(stored)) {}

    static bool takes(uint64_t size) { return size <= GROUP_FILE_BYTES; }

    // Gathers a file of at most GROUP_FILE_BYTES; the files gathered so far leave first when it
    // would make the group too large.
    void add(std::string local, std::string remote, uint64_t size);
    // Sends the files gathered. A file the server did not store, or did not answer, goes again on
    // its own by sendAlone.
    void send();
    // The files that could not be uploaded (or failed afterStored) so far.
    size_t failures() const { return failed; }

  private:
    struct Member {
        std::string local;
        std::string remote;
    };

    const CliContext& context;
    SendAlone sendAlone;
    AfterStored afterStored;
    std::vector<Member> members;
    uint64_t bytes = 0;
    size_t failed = 0;
};

} // namespace kelvane::cli
