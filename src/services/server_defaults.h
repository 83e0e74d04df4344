#pragma once

#include <string>

namespace korvella {

// The built-in server settings, used wherever server.json leaves a value out. They are the only
// place these values appear; server.json replaces each of them.
struct ServerDefaults {
    // Base address of the product's sync server.
    std::string url;
    // The server's public API key, sent in the "apikey" header; it identifies the program, it is
    // not a secret.
    std::string publishable_key;
    // Ed25519 public key (standard base64) that verifies signed update manifests.
    std::string public_key_b64;
    // An earlier default address: found stored, it is read as the current default.
    std::string retired_url;
};

const ServerDefaults& server_defaults();

}  // namespace korvella
