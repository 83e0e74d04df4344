/*
 * Lists a farm's computers and carries out an owner's decision on one of them. A row stands for
 * one key of one computer, so a computer whose key has changed has several rows, and retired ones
 * are left out of both the list and the decisions. Decisions run in a transaction under the farm's
 * row lock, and their updates are ordered so that a farm has at most one primary row.
 */
#include "devices.h"

#include "core/device_proof.h"
#include "json_input.h"

namespace korvella::server {

nlohmann::json list_devices(PgConnection& db, std::int64_t farm_id) {
    const PgResult r = db.exec(
        "SELECT id, device_id, public_key, computer_name, farm_name, state, is_primary, iso_utc(first_seen) AS "
        "first_seen, iso_utc(last_seen) AS last_seen FROM devices WHERE farm_id = $1 AND state <> 'retired'"
        " ORDER BY id DESC",
        {param(farm_id)});
    // Made an array explicitly so that a farm without computers gives [] and not null, which is
    // what a default json value would be.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < r.rows(); ++i) {
        list.push_back({{"id", r.integer(i, "id")},
                        {"device_id", r.text(i, "device_id")},
                        {"computer_name", r.text(i, "computer_name")},
                        {"farm_name", r.text(i, "farm_name")},
                        {"fingerprint", device_key_fingerprint(r.text(i, "public_key"))},
                        {"state", r.text(i, "state")},
                        {"primary", r.boolean(i, "is_primary")},
                        {"first_seen", r.text(i, "first_seen")},
                        {"last_seen", r.text(i, "last_seen")}});
    }
    return list;
}

void decide_device(PgConnection& db, std::int64_t farm_id, std::int64_t device_row, DeviceDecision decision,
                   std::int64_t owner_id) {
    db.transaction([&] {
        // The farm's row lock orders decisions of two owners on the same farm.
        db.exec("SELECT id FROM farms WHERE id = $1 FOR UPDATE", {param(farm_id)});
        // A retired key counts as not found, so it cannot be approved again through its old row.
        const PgResult d =
            db.exec("SELECT device_id, state FROM devices WHERE id = $1 AND farm_id = $2 AND state <> 'retired'",
                    {param(device_row), param(farm_id)});
        if (d.empty()) throw Refusal(404, DEVICE_NOT_FOUND);
        const std::string device_id = d.text(0, "device_id");
        switch (decision) {
            case DeviceDecision::Approve: {
                // Has to be read before the next update clears the flag on the old key; otherwise
                // a primary computer would lose its role when its new key is approved.
                const bool was_primary =
                    db.exec("SELECT 1 FROM devices WHERE farm_id = $1 AND device_id = $2 AND is_primary",
                            {param(farm_id), param(device_id)})
                        .rows() > 0;
                // Only the approved rows of this computer are retired; its other waiting or
                // rejected keys keep their state.
                db.exec(
                    "UPDATE devices SET state = 'retired', is_primary = false WHERE farm_id = $1 AND device_id = $2"
                    " AND state = 'approved' AND id <> $3",
                    {param(farm_id), param(device_id), param(device_row)});
                const bool has_primary =
                    db.exec("SELECT 1 FROM devices WHERE farm_id = $1 AND is_primary", {param(farm_id)}).rows() > 0;
                // If row 3 is the primary key of a computer and its new key in row 7 is approved,
                // row 3 is retired and row 7 takes over as primary. A second computer approved
                // meanwhile finds a primary present and does not become one. Approving a row that
                // is already primary leaves it so.
                db.exec(
                    "UPDATE devices SET state = 'approved', is_primary = is_primary OR $3, decided_by = $4,"
                    " decided_at = now() WHERE id = $1 AND farm_id = $2",
                    {param(device_row), param(farm_id), param(was_primary || !has_primary), param(owner_id)});
                break;
            }
            // No other computer is promoted in its place: after the primary one is rejected, the
            // farm has none until the next approval or MakePrimary.
            case DeviceDecision::Reject:
                db.exec(
                    "UPDATE devices SET state = 'rejected', is_primary = false, decided_by = $3, decided_at = now()"
                    " WHERE id = $1 AND farm_id = $2",
                    {param(device_row), param(farm_id), param(owner_id)});
                break;
            case DeviceDecision::MakePrimary:
                if (d.text(0, "state") != "approved") throw Refusal(400, DEVICE_NOT_APPROVED);
                // The old flag is cleared before the new one is set, so two rows are not primary
                // at once even between the statements.
                db.exec("UPDATE devices SET is_primary = false WHERE farm_id = $1 AND is_primary", {param(farm_id)});
                db.exec("UPDATE devices SET is_primary = true WHERE id = $1 AND farm_id = $2",
                        {param(device_row), param(farm_id)});
                break;
        }
    });
}

}  // namespace korvella::server
