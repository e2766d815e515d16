#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a later start tells the running copy: come forward, and maybe open a file. The channel
// (a local socket, a window message) is each shell's; the words are these. One request a
// line: "come-forward", or "open " and the file's name (its bytes in base64, so any name fits
// on one line).
namespace kltapp {

// No request is longer; a channel drops a peer that sends more without a line end.
constexpr std::size_t MAX_HANDOVER_REQUEST = 64 * 1024;

// The request line, "\n" included, for a file to open (empty: only come forward).
std::string EncodeHandOver(const std::string& file);

// The file a request line asks to open, empty for "come forward" alone; nothing when the
// line is no request (which is then ignored).
std::optional<std::string> DecodeHandOver(std::string_view line);

// The file named on a command line (program first): the first argument that is not an
// option, or the first after "--". Made absolute, as the running copy that may get it has a
// folder of its own. Empty when there is none.
std::string FileFromArguments(const std::vector<std::string>& arguments);

} // namespace kltapp
