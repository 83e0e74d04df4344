#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

struct evp_pkey_st;

namespace korvella::testing {

// The publisher of update manifests: an Ed25519 key pair of its own.
class UpdatePublisher {
  public:
    UpdatePublisher();
    ~UpdatePublisher();
    UpdatePublisher(const UpdatePublisher&) = delete;
    UpdatePublisher& operator=(const UpdatePublisher&) = delete;

    // Standard base64, as the server settings hold it.
    std::string public_key_b64() const;
    // The raw 64-byte signature of `message`.
    std::string sign(const std::string& message) const;
    // The manifest text around `payload`, signed over its canonical JSON (base64url, no padding).
    nlohmann::json manifest(const nlohmann::json& payload) const;

  private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    std::unique_ptr<evp_pkey_st, Free> key_;
};

}  // namespace korvella::testing
