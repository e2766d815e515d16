#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), fed in pieces of any size: what a manifest states of a file, so that
// whoever receives the file can check it.
class CSha256 {
public:
    CSha256();
    void Update(std::string_view bytes);
    // The digest as 64 lowercase hex digits; the object is spent afterwards.
    std::string FinishHex();

    static std::string Hex(std::string_view bytes) {
        CSha256 sha;
        sha.Update(bytes);
        return sha.FinishHex();
    }

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // bytes fed so far
};
