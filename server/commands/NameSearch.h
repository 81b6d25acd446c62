// Search Names (3101): the entries below a folder whose names hold a piece of text, streamed as
// the folders are walked.
#pragma once

#include <cstdint>

// Request body: the folder's path line, then the text to find (one line, matched without regard
// to the case of ASCII letters; an empty text matches nothing).
//
// Reply: a header with Command-ID 3101 and no length, then records until the connection closes.
// Each record is a UTF-8 text ended by NUL and five words, least significant byte first:
//  - a match: its path below the searched folder ('\' between names), then the words of a
//    listing record: kind (4 folder, 3 file), size high, size low, time high, time low;
//  - progress (empty text): kind SEARCH_RECORD_PROGRESS, folders searched so far, 0, 0, 0;
//  - the end (empty text, always the last record of a whole reply): kind SEARCH_RECORD_END,
//    folders searched, flags (SEARCH_HIT_*), 0, 0.
// Hidden and system entries are neither listed nor entered, so the walk never follows a symbolic
// link and never leaves the root folder. The walk is bounded: SEARCH_MAX_DEPTH folders deep,
// SEARCH_MAX_MATCHES matches and SEARCH_MAX_ENTRIES entries looked at. A progress record leaves
// at least every SEARCH_PROGRESS_EVERY entries, so a client that closed the connection stops the
// walk soon even where nothing matches.
inline constexpr uint32_t SEARCH_RECORD_PROGRESS = 1;
inline constexpr uint32_t SEARCH_RECORD_END = 2;

inline constexpr uint32_t SEARCH_HIT_MATCH_LIMIT = 1;
inline constexpr uint32_t SEARCH_HIT_DEPTH_LIMIT = 2;
inline constexpr uint32_t SEARCH_HIT_ENTRY_LIMIT = 4;

inline constexpr int32_t SEARCH_MAX_DEPTH = 32;
inline constexpr uint32_t SEARCH_MAX_MATCHES = 1000;
inline constexpr uint32_t SEARCH_MAX_ENTRIES = 500000;
inline constexpr uint32_t SEARCH_PROGRESS_EVERY = 2048;
