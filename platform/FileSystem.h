// The handheld's file system, stood in for by one root folder that no path can leave.
#pragma once

#include "platform/File.h"
#include "platform/Result.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// Every path and pattern below is UTF-16, uses '\' or '/' as separator and is resolved under the
// root folder (narrow text, the folder given with --root): the empty path, a lone separator and
// any path beginning with a separator name the root or start at it, and "..", absolute paths and
// symbolic links (whatever their target) never lead out of it. A path of more than
// MAX_PATH_UNITS - 1 UTF-16 units fails, as on the handheld, instead of being cut.
inline constexpr size_t MAX_PATH_UNITS = 260;

inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// One entry found by a folder enumeration. Hidden: the name starts with '.'; system: the entry is
// neither a regular file nor a folder (a symbolic link, device, socket or pipe), so it is never
// followed. Folders report size 0. lastWriteTime counts 100-ns intervals since 1 January 1601.
struct FindData {
    uint32_t attributes = 0;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    uint64_t lastWriteTime = 0;
    char16_t name[MAX_PATH_UNITS] = {};
};

struct FolderEnumeration;
using FindHandle = FolderEnumeration*;

// Starts an enumeration. The pattern's last component may hold '*' and '?' ("*.*" matches every
// name, "." and ".." included); without them it names one entry, which is looked up. Fills data
// with the first match and returns a handle for findNextFile, or null when the folder cannot be
// read or nothing matches.
FindHandle findFirstFile(const char* root, const char16_t* pattern, FindData& data);

// The next match: true and data filled, or false at the end.
bool findNextFile(FindHandle handle, FindData& data);

// Ends an enumeration; null is harmless.
void findClose(FindHandle handle);

// Opens an existing regular file for reading; fails when it is missing, is not a regular file or
// cannot be opened. Read with readFile, close with closeFile (platform/File.h).
Result<FileHandle> openFileForReadingIn(const char* root, const char16_t* path);

enum class ExistingContent { Keep, Discard };

// Opens a regular file for writing from its first byte, creating it when it does not exist.
// ExistingContent::Discard cuts an existing file to length 0. Fails on a missing folder, a path
// that is not a regular file, or a file that is not writable.
Result<FileHandle> openFileForWritingIn(const char* root, const char16_t* path, ExistingContent existing);

// A new content for a file, written under a new hidden name in the file's folder; it takes the
// file's place only when committed, so that until then the file keeps its old content (and readers
// never see a part of the new one), and two replacements of one file at once leave one of the two
// whole.
struct FileReplacement;

// Starts replacing the regular file at path, which need not exist yet. Fails like
// openFileForWritingIn: a missing folder, a path that names the root, a folder or anything but a
// regular file, a file that is not writable. A symbolic link at path is not followed: the commit
// puts the new file in the link's place.
Result<FileReplacement*> beginFileReplacement(const char* root, const char16_t* path);

// The file that receives the new content (write it with writeFile).
FileHandle replacementFile(const FileReplacement* replacement);

// Puts the new content on disk and then in the file's place. Ends the replacement either way; on
// failure the file is as it was and the new content is gone.
Result<void> commitFileReplacement(FileReplacement* replacement);

// Commits count replacements together, each as commitFileReplacement would, with fewer waits for
// the disk: every new content is synced first (the first sync mostly carries the others' data with
// it), then each takes its file's place in order (of two for one file, the later stays), and each
// folder is synced once. committed[i] tells whether replacements[i] is in place; all are ended.
void commitFileReplacements(FileReplacement* const* replacements, size_t count, bool* committed);

// Ends a replacement without using it: the new content is removed, the file stays as it was.
// Null is harmless.
void abandonFileReplacement(FileReplacement* replacement);

// Writes all size bytes; fails when the file did not take all of them (disk full, ...).
Result<void> writeFile(FileHandle file, const void* data, size_t size);

// These act on the last component itself: a symbolic link is deleted, moved or found in the way
// as a link, never followed.
Result<void> deleteFile(const char* root, const char16_t* path);      // not a folder
Result<void> removeDirectory(const char* root, const char16_t* path); // an empty folder, never the root
Result<void> createDirectory(const char* root, const char16_t* path); // the last component only
Result<void> moveFile(const char* root, const char16_t* existing,
                      const char16_t* newPath); // fails when newPath exists

// Deletes the folder at path with everything in it, depth first, each folder's entries in the
// order it lists them; the walk stops at the first entry that cannot be deleted, and what was
// deleted stays deleted. Every removal names an entry of a folder held open, so no symbolic link
// is ever followed: a link inside the tree is removed as a link, a path whose last component is a
// link fails, and a folder swapped for a link (or a file) during the walk stops it. Like a path
// given to any call here, no entry's path (path, '\', its name) may need more than
// MAX_PATH_UNITS - 1 UTF-16 units, nor a folder's pattern (its path and "\*.*"); the walk stops
// before such an entry.
Result<void> deleteFolderTree(const char* root, const char16_t* path);

// The bytes available to this program on the volume that holds path; fails when it cannot be
// read (for instance when the path does not exist).
Result<uint64_t> diskFreeSpace(const char* root, const char16_t* path);

// True when the path names the root folder itself, in whatever form ("\", "a\..", ...).
bool isRootFolder(const char* root, const char16_t* path);

} // namespace platform
