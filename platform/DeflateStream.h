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

    // Appends the compressed form of data to out, ended by a sync flush. False on failure (the
    // stream cannot be used any more then).
    bool compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

  private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace platform
