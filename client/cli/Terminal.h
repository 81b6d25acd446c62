// The command line's only contact with the terminal: is a stream one, how wide it is, and typing unseen.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::cli {

// Whether stream is connected to a terminal.
bool isTerminal(std::FILE* stream);

// The width of the terminal behind stream in columns; nullopt when stream is not a terminal or
// the terminal does not tell.
std::optional<size_t> terminalColumns(std::FILE* stream);

enum class Echo { Shown, Hidden };

// One line of input without its line end; nullopt when the input has ended. With Echo::Hidden and
// a terminal as input, what is typed is not shown: prompt goes to promptOutput first, and a line end
// after, in place of the Enter the terminal did not show.
std::optional<std::string> readLine(std::FILE* input, Echo echo, std::FILE* promptOutput,
                                    std::string_view prompt);

} // namespace kelvane::cli
