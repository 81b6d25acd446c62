// The small files of a folder upload, gathered and sent several to an Upload Files request.
#include "client/cli/UploadGroup.h"

#include "client/cli/ProgressMeter.h"
#include "client/lib/FileStreams.h"

#include <memory>

namespace kelvane::cli {

void UploadGroup::add(std::string local, std::string remote, uint64_t size) {
    if (!members.empty() && (members.size() == GROUP_FILES || bytes + size > GROUP_BYTES))
        send();
    members.push_back({std::move(local), std::move(remote)});
    bytes += size;
}

void UploadGroup::send() {
    std::vector<Member> group = std::move(members);
    members.clear();
    bytes = 0;
    if (group.empty())
        return;

    // A file that cannot be opened goes alone, so that its failure is reported as for any upload.
    std::vector<std::unique_ptr<client::InputFile>> files;
    std::vector<size_t> sentMembers; // the index in group of each request item
    std::vector<bool> storedMembers(group.size(), false);
    std::vector<client::UploadFilesItem> items;
    uint64_t total = 0;
    for (size_t index = 0; index < group.size(); ++index) {
        auto file = std::make_unique<client::InputFile>();
        if (!file->open(group[index].local))
            continue;
        total += file->size();
        items.push_back({group[index].remote, file->size(), {}});
        sentMembers.push_back(index);
        files.push_back(std::move(file));
    }

    if (items.size() > 1) {
        ProgressMeter meter(context.progress, std::to_string(items.size()) + " files", total);
        for (size_t item = 0; item < items.size(); ++item) {
            client::InputFile& file = *files[item];
            items[item].source = [&file, &meter](char* buffer, size_t capacity) {
                int64_t count = file.read(buffer, capacity);
                if (count > 0)
                    meter.advance(static_cast<uint64_t>(count));
                return count;
            };
        }
        // Whatever went wrong with the request, the files it did not answer with "stored" go
        // again alone, and their own upload reports what is wrong.
        auto outcome = context.client.uploadFiles(items);
        meter.finish();
        for (size_t item = 0; item < items.size(); ++item)
            storedMembers[sentMembers[item]] = outcome.value.stored(item);
    }
    files.clear();

    for (size_t index = 0; index < group.size(); ++index) {
        const Member& member = group[index];
        bool ok = storedMembers[index] ? afterStored(member.local, member.remote)
                                       : sendAlone(member.local, member.remote);
        if (!ok)
            ++failed;
    }
}

} // namespace kelvane::cli
