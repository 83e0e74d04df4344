/*
 * Runs farm operations in an endless loop, each announced on a pipe, until the process is killed
 * from outside. run_child sets the data root and runs the start-up recovery before it constructs
 * Child. Each round tops up the herd and then runs one step, which picks a suitable animal where
 * it needs one, reports its name and calls the program's own services. A generation number links
 * the steps: bump_generation writes it to the database and farm.json, backup remembers it, and
 * restore reports the number before and the number in the backup.
 */
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "crash_common.h"
#include "data/database.h"
#include "domain/animals.h"
#include "domain/common.h"
#include "domain/disposal.h"
#include "domain/reproduction.h"
#include "domain/vet.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "services/services_backup.h"
#include "services/startup_recovery.h"
#include "services/update.h"

namespace korvella::crash {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMaskPrefix{"CRASHMASK1", 10};

class MaskingProtector : public platform::UserDataProtector {
  public:
    std::string_view file_prefix() const override { return kMaskPrefix; }
    std::string protect(std::string_view plain) override { return mask(std::string(plain)); }
    SecretBytes unprotect(std::string_view blob) override { return SecretBytes(mask(std::string(blob))); }

  private:
    // XOR with a byte that depends only on the position undoes itself, so protect and unprotect
    // share this function. At index 0 the byte 0x41 becomes 0x1B with 0x5A, and a second pass
    // gives 0x41 again. The length stays the same.
    static std::string mask(std::string bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ (0x5A + i * 7));
        return bytes;
    }
};

class Child {
  public:
    // Keeps a reference to the options, so they must outlive the object.
    explicit Child(const ChildOptions& options) : options_(options), random_(options.seed), db_() {}

    [[noreturn]] void run() {
        // begin() reports current_, so it has to be set before this bump, which runs outside the
        // loop. The bump gives the farm a number of this run before any other step writes.
        current_ = "save_config";
        bump_generation();
        const std::vector<std::pair<const char*, std::function<void()>>> steps = {
            {"insemination", [this] { inseminate(); }},
            {"pregnancy_check", [this] { pregnancy_check(); }},
            {"dry_off", [this] { dry_off(); }},
            {"treatment", [this] { treatment(); }},
            {"disposal", [this] { disposal(); }},
            {"vaccination", [this] { vaccination(); }},
            {"calving", [this] { calving(); }},
            {"save_config", [this] { bump_generation(); }},
            {"save_server_config", [this] { server_settings(); }},
            {"save_update_url", [this] { update_address(); }},
            {"backup", [this] { backup(); }},
            {"restore", [this] { restore(); }},
            {"sync", [this] { sync(); }},
        };
        // Each child starts at a step of its own, so short runs are killed in every kind of step.
        std::size_t i = random_() % steps.size();
        for (;; i = (i + 1) % steps.size()) {
            const auto& [name, step] = steps[i];
            // Set before replenish_herd, which reports its own "op add_animal"; a kill there is
            // therefore put down to that and not to the step that follows.
            current_ = name;
            try {
                replenish_herd();
                step();
            } catch (const std::exception& e) {
                // A failed step is only reported and the loop goes on.
                report(std::string("err ") + name + " " + e.what());
            }
        }
    }

  private:
    std::uint64_t next() { return random_(); }

    // Written straight to the descriptor, so the line is already in the pipe when the step starts
    // writing. A line held in a stdio buffer would be lost with SIGKILL.
    void report(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = ::write(options_.report_fd, text.data(), text.size());
    }
    void begin(const std::string& details = {}) {
        report("op " + current_ + (details.empty() ? "" : " " + details));
    }

    // The counter starts again in each child, and the run number keeps the tags of different runs
    // apart. In run 7 a cow may get "r7a1" and the next calf "r7c2", since all kinds share one
    // counter.
    std::string new_tag(const char* kind) {
        return "r" + std::to_string(options_.run) + kind + std::to_string(++tags_);
    }

    // The condition is pasted into the SQL, so callers pass fixed text. The fixed order makes the
    // choice depend only on the rows and the random number. With no match it returns nothing,
    // which also avoids a modulo by zero.
    std::optional<std::int64_t> pick(const std::string& where) {
        const auto rows =
            db_.fetchall("SELECT id FROM animals WHERE is_disposed = 0 AND " + where + " ORDER BY id");
        if (rows.empty()) return std::nullopt;
        return rows[next() % rows.size()].integer("id");
    }

    // Adds at most one cow per call, and only below 12, to make up for those that disposal() takes
    // out.
    void replenish_herd() {
        const auto row =
            db_.fetchone("SELECT COUNT(*) AS n FROM animals WHERE is_disposed = 0 AND animal_type = 'cow'");
        if (row && row->integer("n") >= 12) return;
        report("op add_animal");
        AnimalInput cow;
        cow.tag = new_tag("a");
        cow.animal_type = "cow";
        cow.sex = "female";
        cow.birth_date = "2020-03-01";
        AnimalService(db_).add(cow);
    }

    // The farm.json and the database each carry the generation, so a restore can be judged.
    void bump_generation() {
        // The third bump of run 7 gives 7003. Numbers of different runs stay apart as long as a
        // child makes fewer than 1000 bumps; 0 is left to the reference backup.
        generation_ = options_.run * 1000 + (++bumps_);
        begin(std::to_string(generation_));
        // The database is written before farm.json, so a kill between the two can leave the
        // database one generation ahead.
        db_.set_setting(kGenerationSetting, std::to_string(generation_));
        FarmConfig config = *load_config();
        config.farm_name = kFarmNamePrefix + std::to_string(generation_);
        save_config(config);
    }

    void inseminate() {
        const auto id = pick("animal_type = 'cow' AND repro_status IN ('open', 'inseminated', 'postpartum')");
        // Returning before begin() means that a step with nothing to do is not reported.
        if (!id) return;
        begin();
        ReproductionService(db_).inseminate(*id, today_iso(), "natural", "Техник", "BULL-1");
    }
    void pregnancy_check() {
        const auto id = pick("repro_status = 'inseminated'");
        if (!id) return;
        // "pregnant" is listed twice, so half the checks give it and animals reach dry_off.
        static const char* const results[] = {"pregnant", "pregnant", "open", "doubtful"};
        begin();
        ReproductionService(db_).pregnancy_check(*id, today_iso(), results[next() % 4]);
    }
    void dry_off() {
        const auto id = pick("repro_status = 'pregnant' AND milk_status != 'dry'");
        if (!id) return;
        begin();
        ReproductionService(db_).dry_off(*id, today_iso(), "Ветврач");
    }
    void calving() {
        const auto id = pick("repro_status = 'dry'");
        if (!id) return;
        std::vector<CalfInput> calves = {{new_tag("c"), "female", true, 32.5}};
        if (next() % 2) calves.emplace_back(new_tag("c"), "male", next() % 3 != 0);
        begin();
        ReproductionService(db_).calving(*id, today_iso(), "06:30", "normal", calves);
    }
    void treatment() {
        const auto id = pick("1 = 1");
        if (!id) return;
        begin();
        VetService(db_).treatment(*id, today_iso(), "mastitis", "Мастит",
                                  {DrugRecord{"Препарат", "10", "мл", "в/м", "3 дня"}}, 3, 5);
    }
    void disposal() {
        auto id = pick("animal_type = 'calf'");
        if (!id) id = pick("animal_type = 'cow'");
        if (!id) return;
        begin();
        DisposalService(db_).dispose(*id, today_iso(), "sale", "Продажа");
    }
    void vaccination() {
        begin();
        VetService(db_).vaccination(today_iso(), "Ящур", "Вакцина", "L-1", "Ветврач", "all");
    }
    void server_settings() {
        begin();
        save_server_config(options_.server_url, kApiKey);
    }
    void update_address() {
        begin();
        // The random number changes the address each time, so the file gets new content.
        save_update_url(options_.server_url + "/updates/" + std::to_string(next()));
    }
    void backup() {
        begin(std::to_string(generation_));
        // Both fields change only after create_backup returns. If it throws, the earlier path and
        // its generation still belong together.
        last_backup_ = create_backup(std::nullopt, kBackupPassword);
        last_backup_generation_ = generation_;
    }
    void restore() {
        const fs::path source = last_backup_ ? *last_backup_ : options_.reference_backup;
        const std::int64_t source_generation = last_backup_ ? last_backup_generation_ : 0;
        // Reported before the restore starts, for example "op restore 7003 7001", because a kill
        // may leave either state.
        begin(std::to_string(generation_) + " " + std::to_string(source_generation));
        restore_backup(source, kBackupPassword);
        // Reached only when the restore succeeded. bumps_ is not turned back, so after a return
        // from 7003 to 7001 the next bump is 7004 and no number is used twice.
        generation_ = source_generation;
    }
    void sync() {
        begin();
        CloudSync(db_, *load_config()).sync();
    }

    const ChildOptions& options_;
    std::mt19937_64 random_;
    Database db_;
    std::string current_;
    std::int64_t generation_ = 0;
    std::int64_t bumps_ = 0;
    std::int64_t tags_ = 0;
    std::optional<fs::path> last_backup_;
    std::int64_t last_backup_generation_ = 0;
};

}  // namespace

void install_masking_protector() { platform::set_user_data_protector(std::make_shared<MaskingProtector>()); }

[[noreturn]] void run_child(const ChildOptions& options) {
    // Sent before any set-up, so a kill during the recovery shows as "start". The parent counts
    // this line as the first announced step.
    [[maybe_unused]] const ssize_t n = ::write(options.report_fd, "op start\n", 9);
    // Has to come first, because the directories, the log and the recovery below work on the data
    // root.
    override_data_root(options.root);
    ensure_directories();
    configure_logging();
    install_masking_protector();
    // What the program does first at every start.
    recover_interrupted_writes();
    Child(options).run();
}

}  // namespace korvella::crash
