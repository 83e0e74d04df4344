/*
 * Hands every caller one shared read-only settings object, built on the first call.
 */
#include "services/server_defaults.h"

namespace korvella {

const ServerDefaults& server_defaults() {
    // Initialised by position: keep the struct's field order.
    static const ServerDefaults defaults{
        "https://sync.korvella305.app",
        "korvella305_publishable_desktop_default_key_01",
        "hQ8X74wjDhAt6gjBGMfVhi5Rqh//O+lcfeMBw0zi6/k=",
        "https://api.korvella305.uz",
    };
    return defaults;
}

}  // namespace korvella
