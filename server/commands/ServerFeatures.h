// The names of the features that this server offers beyond the commands 3000-3016.
#pragma once

#include <array>
#include <string_view>

// One name per extension, added with the feature's code; clients look for the names they know.
// password-sessions: a server started with --require-password refuses commands with 403 until a
// password check has opened a session (the cookie kelvane-session that the matching check sets).
inline constexpr std::array<std::string_view, 11> SERVER_FEATURES{
    "screen-channel",    // a WebSocket at /.kelvane/screen: screen updates out, input in
    "screen-indexed",    // the channel opened with ?indexed sends indexed areas (kind 5) too
    "screen-clipboard",  // the channel carries clipboard text both ways (messages 3, 7 and 8)
    "password-sessions", // see above
    "search",            // Search Names (3101): matches streamed as the server walks
    "resume-upload",     // Upload State (3102) and Upload From (3103): uploads that go on after a cut
    "hash",              // File Hash (3104): the SHA-256 of a file, to check a transfer
    "copy",              // Copy (3105): a file or folder tree to a new name, all or nothing
    "file-read",         // GET and HEAD of /.kelvane/file/<path>: ranges, conditions, sendfile
    "zip",               // GET of /.kelvane/zip/<folder>: the folder as a ZIP streamed while it is walked
    "upload-files",      // Upload Files (3106): many small files in one request, a word for each
};
