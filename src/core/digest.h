#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace korvella {

// SHA-256 of `bytes`: 32 raw bytes, or 64 lower-case hexadecimal digits.
std::string sha256_bytes(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// SHA-256 of bytes that arrive piece by piece (a download), without holding them all.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::string_view bytes);
    // 64 lower-case hexadecimal digits of everything fed so far; ends the stream.
    std::string finish_hex();

  private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// Lower-case hexadecimal of any bytes.
std::string to_hex(std::string_view bytes);

}  // namespace korvella
