/*
 * Protects data with Windows DPAPI, using fixed entropy that protecting and unprotecting must both
 * supply. Inputs are passed as DATA_BLOBs that point at existing bytes without copying them.
 * Outputs are allocated by the system, copied into a std::string or SecretBytes, and released with
 * LocalFree.
 */
#ifdef _WIN32

#include "platform/user_data_protection.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <limits>

namespace korvella::platform {
namespace {

// Application entropy of every device key blob. It must never change: a key file protected with
// other entropy cannot be unprotected.
constexpr BYTE kEntropy[30] = {'K', 'o', 'r', 'v', 'e', 'l', 'l', 'a', '3', '0', '5', '-', 'd', 'e', 'v',
                               'i', 'c', 'e', '-', 'i', 'd', 'e', 'n', 't', 'i', 't', 'y', '-', 'v', '1'};
// unprotect() receives this text back and frees it without comparing it, so blobs do not depend on
// it to be readable.
constexpr wchar_t kDescription[] = L"Korvella 305 device identity";

DATA_BLOB entropy_blob() {
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(sizeof(kEntropy));
    blob.pbData = const_cast<BYTE*>(kEntropy);
    return blob;
}

// The result borrows `bytes`, which must stay alive until the DPAPI call returns. cbData has 32
// bits, so without the check a size of 4294967297 would be cut to 1.
DATA_BLOB input_blob(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max())
        throw UserDataProtectionError(UserDataProtectionError::Kind::Refused, "Data too large to protect");
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

std::string last_error_text(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Per-user DPAPI: only this Windows account on this computer can unprotect the blob.
class DpapiProtector : public UserDataProtector {
  public:
    std::string_view file_prefix() const override { return DPAPI_FILE_PREFIX; }

    std::string protect(std::string_view plain) override {
        DATA_BLOB in = input_blob(plain);
        DATA_BLOB entropy = entropy_blob();
        DATA_BLOB out{};
        // CRYPTPROTECT_UI_FORBIDDEN makes the call fail where it would otherwise show a prompt and
        // wait for the user.
        if (!CryptProtectData(&in, kDescription, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            throw UserDataProtectionError(UserDataProtectionError::Kind::Unavailable,
                                          last_error_text("CryptProtectData failed"));
        std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return blob;
    }

    SecretBytes unprotect(std::string_view blob) override {
        DATA_BLOB in = input_blob(blob);
        DATA_BLOB entropy = entropy_blob();
        DATA_BLOB out{};
        LPWSTR description = nullptr;
        if (!CryptUnprotectData(&in, &description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out)) {
            if (description) LocalFree(description);
            throw UserDataProtectionError(UserDataProtectionError::Kind::Refused,
                                          last_error_text("CryptUnprotectData failed"));
        }
        if (description) LocalFree(description);
        SecretBytes plain(out.pbData, out.cbData);
        // The system's buffer still holds the plain bytes after the copy, and LocalFree does not
        // clear them, so they are zeroed first.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }
};

}  // namespace

std::shared_ptr<UserDataProtector> make_system_user_data_protector() {
    return std::make_shared<DpapiProtector>();
}

}  // namespace korvella::platform

#endif  // _WIN32
