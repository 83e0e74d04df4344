#pragma once

#include <string>

namespace korvella {

// A random version-4 UUID in its 36-character lower-case text form.
std::string new_uuid4();

// `count` cryptographically random bytes.
std::string random_bytes(std::size_t count);

}  // namespace korvella
