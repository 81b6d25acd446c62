// One zlib stream that lives as long as its owner; each piece ends on a sync flush, so that the
// receiver can inflate it at once with the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class DeflateStream {
  public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    // False when the stream could not be set up; every compress then fails.
    bool ready() const;

    // How hard a piece is compressed: Fast for large pieces, where time per update counts most;
    // Thorough for small ones, where a deeper search for repeats (lines drawn before, still in the
    // stream's window) costs little time and saves many bytes.
    enum class Effort { Fast, Thorough };

    // Appends the compressed form of data to out, ended by a sync flush. False on failure (the
    // stream cannot be used any more then).
    bool compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, Effort effort = Effort::Fast);

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform
