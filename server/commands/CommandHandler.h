// The operations that carry out the commands; stateless apart from what start-up gives them.
#pragma once

#include "platform/File.h"
#include "server/commands/FileCounters.h"

#include <cstdint>
#include <string>
#include <string_view>

class Connection;
struct ServerSettings;

// The remote screen sessions live above the commands, in a module of their own; start-up fills
// this table. Each entry runs one whole session on the calling worker.
struct RemoteSessionTable {
    void (*display)(Connection& connection) = nullptr;
    void (*control)(Connection& connection) = nullptr;
    void (*screenChannel)(Connection& connection) = nullptr;
};

// Its operations may run on several workers at once; each writes its own reply (or none). Every
// path a command receives is resolved under the root folder of settings and can never lead out
// of it.
class CommandHandler {
  public:
    void listFolder(Connection& connection);
    void downloadFile(Connection& connection);
    void uploadFile(Connection& connection);
    // Upload Files (3106): the body is a run of records, each a path line (as for Upload File), a
    // line with the file's size in decimal and that many bytes, up to the body's Content-Length.
    // Each file is stored as Upload File stores one (a new file beside the target takes its place
    // once whole and on disk). Reply: a header with Command-ID 3106, then one word per record in
    // their order as each is stored: 0 stored, 1 not. A record whose lines do not fit their
    // buffers, whose size is malformed or larger than the rest of the body, or whose write failed
    // is answered 1 and is the last one read; a body that stops early leaves the file it was
    // carrying unanswered and unstored. A client sends the unanswered files again.
    void uploadFiles(Connection& connection);
    void deleteFile(Connection& connection);
    void deleteFolder(Connection& connection);
    void createFolder(Connection& connection);
    void checkDiskSpace(Connection& connection);
    void moveItem(Connection& connection);
    // Copy (3105): a file or folder to a new name, all or nothing; the reply word as for the move.
    void copyItem(Connection& connection);
    // Search Names (3101): see NameSearch.h.
    void searchNames(Connection& connection);
    // The read path (GET and HEAD of /.kelvane/file/<path>): encodedPath is the URL's path after the
    // prefix, names percent-encoded and separated by '/'. 200 with the file, 206 with one range,
    // 304 when the client's copy is current, 416 for a range beyond the file, 400 for a malformed
    // path, 404 for a missing file or a folder, 405 for other methods.
    void readFileByUrl(Connection& connection, std::string_view encodedPath);

    // Archives (GET and HEAD of /.kelvane/zip/<folder path>[?name=N&name=M][&deflate]): the folder,
    // or the named entries of it, as one ZIP streamed while the folder is walked; no
    // Content-Length, the archive ends with the connection. 400 for a malformed path or name, 404
    // when the folder is missing, 405 for other methods.
    void sendFolderArchive(Connection& connection, std::string_view encodedPath);

    // Upload State (3102) and Upload From (3103): see ResumableUpload.h.
    void uploadState(Connection& connection);
    void uploadFrom(Connection& connection);
    // File Hash (3104): see FileHash.h.
    void fileHash(Connection& connection);
    // Run the table's session, or the answer of a server without a screen when it has none.
    void remoteControlSession(Connection& connection);
    void remoteDisplaySession(Connection& connection);
    // The screen channel (a WebSocket under /.kelvane/screen), or 503 when there is none.
    void screenChannel(Connection& connection);

    // Set by start-up before the server runs, read-only afterwards; null serves the current folder.
    const ServerSettings* settings = nullptr;
    RemoteSessionTable remoteSessions;

  private:
    enum class ReadMethod { Get, Head };
    // The reply of the read path for a file already open; path is its decoded path under the root.
    void sendOpenedFile(Connection& connection, platform::FileHandle file, const std::string& path,
                        ReadMethod method);
    const char* rootFolder() const;
};

// The features this server offers beyond the commands 3000-3016 (Get Features, 3100): a
// text/plain body with one feature name per line, each ended by LF; an empty body when it offers
// none. A client uses only what is listed.
void sendFeatures(Connection& connection);

// The configuration reply (Get Configure) and the password check.
void sendConfiguration(const ServerSettings& settings, Connection& connection);
// The password check answers the word 0 for a match and 1 otherwise.
void checkPassword(const ServerSettings& settings, Connection& connection);

// Its pieces, for a caller that adds rules around the comparison. readPasswordLine reads the line
// into line (PASSWORD_LINE_SIZE bytes): false when none could be read (nothing is to be sent).
bool readPasswordLine(Connection& connection, char* line);
// Compares in constant time: the time taken does not depend on where the texts differ.
bool passwordMatches(const ServerSettings& settings, const char* line);
// The reply header and the word 0 (matched) or 1.
enum class PasswordMatch { No, Yes };
void sendPasswordAnswer(Connection& connection, PasswordMatch match);

// What a remote session request gets when no screen can be captured (display) or no input can be
// made (control): the display reply header alone; the control records read to their end and the
// closing reply as usual, so that the desktop is never blocked.
void sendDisplayUnavailable(Connection& connection);
void sendControlUnavailable(Connection& connection);
void sendScreenChannelUnavailable(Connection& connection);
