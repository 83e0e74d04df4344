/*
 * Hands every caller the same read-only set of retired values.
 */
#include "services/server_defaults.h"

namespace korvella {

const RetiredServerValues& retired_server_values() {
    // Built once, on the first call, even with several threads calling.
    static const RetiredServerValues retired{
        {"https://sync.korvella305.app", "https://api.korvella305.uz"},
        {"hQ8X74wjDhAt6gjBGMfVhi5Rqh//O+lcfeMBw0zi6/k="},
    };
    return retired;
}

}  // namespace korvella
