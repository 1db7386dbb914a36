#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velorama {

// SHA-256 through OpenSSL's libcrypto. Feed bytes in any number of pieces.
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Sha256& update(const void* data, size_t size);
    Sha256& update(std::string_view text) { return update(text.data(), text.size()); }
    Digest finish();

    static Digest digest(const void* data, size_t size);
    static Digest digest(std::string_view text) { return digest(text.data(), text.size()); }
    static std::string hex(const Digest& digest);   // lower-case, 64 characters

private:
    void* context_;
};

} // namespace velorama
