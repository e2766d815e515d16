#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kltcore {

// SHA-256 over bytes fed in pieces, so a long file needs no more memory than one piece.
class Sha256 {
public:
    Sha256();
    void Update(std::string_view bytes);
    // The digest as 64 lowercase hex digits; the object is spent afterwards.
    std::string HexDigest();

    static std::string Of(std::string_view bytes) {
        Sha256 hash;
        hash.Update(bytes);
        return hash.HexDigest();
    }

private:
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<unsigned char, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes fed
};

} // namespace kltcore
