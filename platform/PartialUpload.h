// Uploads that go on where an earlier one stopped: the bytes so far wait in a hidden partial file
// beside the target and take the target's place only when the file is whole.
#pragma once

#include "platform/File.h"
#include "platform/Result.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Paths are resolved under the root as in platform/FileSystem.h; partialName is a bare file name
// (no separator) that the partial file has in the target's folder.

// The bytes held in the partial file: 0 when there is none. Fails when the target's folder is
// missing or the target cannot be replaced (the root, a folder, anything but a regular file or a
// symbolic link, a file that is not writable).
Result<int64_t> heldPartialBytes(const char* root, const char16_t* targetPath, const char* partialName);

struct PartialUpload;

enum class PartialStart {
    Continue, // the partial file must exist; bytes are added after those it holds
    Anew,     // the partial file is created, or emptied when it exists
};

// Opens the partial file for adding bytes (write them with writeFile on partialUploadFile) and
// holds it alone until it is closed: while one upload holds it, another open of the same partial
// fails at once with a WouldBlock error. Fails like heldPartialBytes, and with ENOENT for Continue
// when there is no partial file.
Result<PartialUpload*> openPartialUpload(const char* root, const char16_t* targetPath,
                                         const char* partialName, PartialStart start);

FileHandle partialUploadFile(const PartialUpload* upload);
// The bytes it held when it was opened.
int64_t partialUploadStartSize(const PartialUpload* upload);

// Puts the bytes written so far on disk and closes the upload; the partial file stays for a later
// one. The size it holds now, or the failure (the upload is closed either way).
Result<int64_t> keepPartialUpload(PartialUpload* upload);

// Puts the partial file on disk and then in the target's place with the target's permissions, and
// closes the upload. On failure the partial file stays as it is.
Result<void> completePartialUpload(PartialUpload* upload);

// Closes without syncing (nothing was written). Null is harmless.
void closePartialUpload(PartialUpload* upload);

// Removes the regular files of the target's folder whose names begin with one of prefixes and that
// nothing has written for maxAgeSeconds; a partial file that an upload holds is left alone.
// Failures are ignored: what cannot be removed now is tried again at the next sweep.
void removeStaleFiles(const char* root, const char16_t* targetPath,
                      std::span<const std::string_view> prefixes, int64_t maxAgeSeconds);

} // namespace platform
