#pragma once

#include <string>

namespace korvella::server {

// scrypt (r = 8, p = 1, N = 2^log2_n) with a random 16-byte salt, written as
// "scrypt$<log2 N>$8$1$<salt base64>$<hash base64>" so that stored hashes keep their own cost.
std::string hash_password(const std::string& password, int log2_n);

// False for a wrong password and for a stored text that is not such a hash.
bool password_matches(const std::string& password, const std::string& stored);

// The log2 N of a stored hash; 0 for a text that is not such a hash.
int password_cost(const std::string& stored);

// Equal in time whatever the contents (tokens, hashes).
bool same_secret(const std::string& a, const std::string& b);

}  // namespace korvella::server
