#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/secret_bytes.h"

namespace korvella::platform {

// A failure to protect or unprotect. The text names the cause, never the data.
class UserDataProtectionError : public std::runtime_error {
  public:
    enum class Kind {
        Unavailable,  // the system offers no per-user protection right now (no keyring answers)
        Refused,      // the data cannot be unprotected here (other user or computer, key gone, changed)
    };
    UserDataProtectionError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Protects bytes so that only the current user of this computer can read them back.
class UserDataProtector {
  public:
    virtual ~UserDataProtector() = default;
    // The bytes a stored file of this protector starts with, ahead of the protected blob.
    virtual std::string_view file_prefix() const = 0;
    // Throws UserDataProtectionError (Unavailable when no protection can be had).
    virtual std::string protect(std::string_view plain) = 0;
    // Throws UserDataProtectionError.
    virtual SecretBytes unprotect(std::string_view blob) = 0;
};

// Stored-file prefixes: Windows DPAPI, and the Secret Service wrapping used on Linux.
inline constexpr std::string_view DPAPI_FILE_PREFIX{"DPAPI1\0", 7};
inline constexpr std::string_view SECRET_SERVICE_FILE_PREFIX{"KSECRET1\0", 9};

// What the protection is for; DPAPI stores it as the blob's description.
inline constexpr const char* PROTECTION_DESCRIPTION = "Korvella 305 device identity";

// The protector of this operating system.
std::shared_ptr<UserDataProtector> make_system_user_data_protector();

// The protector in use: the system's, unless a test installed another.
std::shared_ptr<UserDataProtector> user_data_protector();
// Test seam; nullptr goes back to the system protector.
void set_user_data_protector(std::shared_ptr<UserDataProtector> protector);

#ifndef _WIN32
// The user's Secret Service keyring holds a random 32-byte wrapping key under `key_name`
// (created by the first protect); blobs are AES-256-GCM under that key: nonce, ciphertext, tag.
class SecretServiceProtector : public UserDataProtector {
  public:
    explicit SecretServiceProtector(std::string key_name = "device-identity");
    std::string_view file_prefix() const override { return SECRET_SERVICE_FILE_PREFIX; }
    std::string protect(std::string_view plain) override;
    SecretBytes unprotect(std::string_view blob) override;
    // Deletes the wrapping key from the keyring; whatever it protected can no longer be read.
    void forget_wrapping_key();

  private:
    std::string key_name_;
};
#endif

}  // namespace korvella::platform
