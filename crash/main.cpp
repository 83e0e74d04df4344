// Kills a process that writes farm data through the program's own code at random moments, and
// checks after each kill what the next start of the program would find. See scripts/crash-test.sh.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"
#include "crash_checks.h"
#include "crash_common.h"
#include "data/database.h"
#include "domain/animals.h"
#include "domain/common.h"
#include "services/cloud.h"
#include "services/services_backup.h"

// A parent process builds a small farm, then in each run starts this same program as a child with
// --child, lets it write for a while and kills it with SIGKILL. The child announces its steps
// through a pipe, and the last one announced tells the checks what was interrupted. A local sync
// server in the parent feeds the children commands and keeps its list from run to run, as does the
// farm on disk. The failures of each run are printed at once and added to a summary, which decides
// the exit status.
extern char** environ;

namespace korvella::crash {
namespace fs = std::filesystem;

// Reads the number behind the prefix of the farm name, so "Ферма 12" gives 12. A missing file, a
// refused one, another prefix or a name without a number all end as -1.
std::int64_t farm_json_generation(const fs::path& farm_json) {
    try {
        const auto config = load_config(farm_json);
        const std::string prefix = kFarmNamePrefix;
        if (config && config->farm_name.starts_with(prefix))
            return std::stoll(config->farm_name.substr(prefix.size()));
    } catch (const std::exception&) {
    }
    return -1;
}

// An error while opening or reading the database also becomes -1, so the caller cannot tell a
// damaged database from one without the setting.
std::int64_t database_generation(const fs::path& db) {
    try {
        Connection c(db);
        const auto row = c.fetchone("SELECT value FROM settings WHERE key = ?", {kGenerationSetting});
        if (row) return std::stoll(row->text("value"));
    } catch (const std::exception&) {
    }
    return -1;
}

namespace {

// max_delay_ms must be at least 1, because one_run takes a remainder by it. runs is ignored when
// only_run is set.
struct ParentOptions {
    int runs = 1000;
    std::uint64_t seed = 0;
    int max_delay_ms = 1500;
    fs::path work;
    std::optional<int> only_run;  // repeats one run of a seed
};

// The sync server: every post to the sync path is answered as a server that took it, with a batch
// of phone commands. A command stays in the batches until a post reports its final result, so a
// command whose child was killed arrives again, as a real server sends it again.
class SyncServer {
  public:
    // The port is bound before the thread starts, so url() is valid as soon as the constructor
    // returns. The system picks the port.
    SyncServer() {
        server_.Post(SYNC_PATH, [this](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json answer = {{"ok", true}, {"commands", next_batch(req.body)}};
            res.set_content(answer.dump(), "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind the sync server to 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // stop() has to come first: the thread stays in listen_after_bind until then, and join() would
    // wait forever.
    ~SyncServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    // Finished commands are removed before the list is filled up, so a batch holds
    // kCommandsPerSync commands. With 100 waiting and 3 reported as final, 97 stay and 3 new ones
    // join them. A body that is not valid JSON removes nothing and gets the same batch again. The
    // lock is needed because the HTTP server may call this from several threads.
    nlohmann::json next_batch(const std::string& body) {
        std::lock_guard lock(mutex_);
        const auto request = nlohmann::json::parse(body, nullptr, false);
        if (request.is_object() && request.contains("command_results") && request["command_results"].is_array())
            for (const auto& result : request["command_results"])
                // A command still "processing_local" was cut off; it is sent again.
                if (result.is_object() && result.value("status", "") != "processing_local")
                    waiting_.erase(result.value("command_uuid", ""));
        while (waiting_.size() < kCommandsPerSync) {
            const std::string uuid = std::string(kCommandPrefix) + std::to_string(++made_);
            waiting_.emplace(uuid, command(uuid, made_));
        }
        nlohmann::json batch = nlohmann::json::array();
        // The map sorts by identifier as text, so the batch is not in order of creation:
        // "crash-cmd-10" comes before "crash-cmd-2".
        for (const auto& [uuid, cmd] : waiting_) batch.push_back(cmd);
        return batch;
    }

    // Kinds that add an animal, that add a record to a cow and that the herd rules often refuse,
    // each carrying its identifier as its note so that its effect can be found.
    static nlohmann::json command(const std::string& uuid, std::int64_t n) {
        // Gives COW-1 to COW-16, the animals set_up_farm adds; the two counts must change
        // together. For n = 17 the cow is COW-2 and, as 17 % 3 is 2, the command is an
        // insemination.
        const std::string cow = "COW-" + std::to_string(1 + n % 16);
        nlohmann::json payload;
        std::string type;
        switch (n % 3) {
            case 0:
                type = "animal_add";
                payload = {{"tag", "M-" + uuid}, {"animal_type", "cow"}, {"birth_date", "2021-01-01"}};
                break;
            case 1:
                type = "treatment";
                payload = {{"tag", cow}, {"date", today_iso()}, {"diagnosis", "Мастит"},
                           {"medicines", nlohmann::json::array({{{"name", "Препарат"}}})}};
                break;
            default:
                type = "insemination";
                payload = {{"tag", cow}, {"date", today_iso()}, {"bull", "BULL-2"}};
                break;
        }
        payload["note"] = uuid;
        return {{"command_uuid", uuid}, {"command_type", type}, {"payload", payload}};
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, nlohmann::json> waiting_;
    // Counts on through all runs of the parent, so no identifier is given out twice.
    std::int64_t made_ = 0;
};

// Mixes the seed and run number so that neighbouring runs get unlike bits, which one_run then cuts
// into several choices. The same pair gives the same result, which --only-run relies on. Unsigned
// overflow simply wraps. Without the + 1, seed 0 and run 0 would mix to 0.
std::uint64_t run_seed(std::uint64_t seed, int run) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(run + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A farm of generation 0 and a backup of it that every child may restore.
fs::path set_up_farm(const fs::path& work, const std::string& server_url) {
    ensure_directories();
    FarmConfig config = create_config("ru", std::string(kFarmNamePrefix) + "0", "Иван");
    (void)config;
    // Generation 0 is stored twice, in the farm name and in this setting, so both generation
    // readers start out agreeing.
    Database db;
    db.set_setting(kGenerationSetting, "0");
    AnimalService animals(db);
    for (int i = 1; i <= 16; ++i) {
        AnimalInput cow;
        cow.tag = "COW-" + std::to_string(i);
        cow.animal_type = "cow";
        cow.sex = "female";
        cow.birth_date = "2019-04-01";
        animals.add(cow);
    }
    save_server_config(server_url, kApiKey);
    // The backup is made last, once the settings and cows it should hold exist.
    return create_backup(work / "reference.k305backup", kBackupPassword);
}

struct RunResult {
    KilledStep step;
    std::vector<CheckFailure> failures;
    std::map<std::string, int> step_errors;
    bool exited_early = false;
};

// Each "op" line replaces the step before it, so the last one is the step in progress at the kill;
// "err" lines only add to the counts. "op restore 7 3" gives the step "restore" with the pair (7,
// 3). If either number is missing, the pair stays empty.
KilledStep parse_report(const std::string& text, std::map<std::string, int>& errors) {
    KilledStep step;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind == "err") {
            ++errors[name];
        } else if (kind == "op") {
            step = KilledStep{name, std::nullopt};
            std::int64_t before = 0, backup = 0;
            if (name == "restore" && words >> before >> backup) step.restore = std::make_pair(before, backup);
        }
    }
    return step;
}

RunResult one_run(const ParentOptions& options, int run, const fs::path& reference, const std::string& url,
                  const fs::path& self) {
    const std::uint64_t seed = run_seed(options.seed, run);
    // Half the runs are killed after a random time; the other half a few microseconds to
    // milliseconds after the child announced a random step, so that quick steps are hit as often
    // as the slow backup and restore.
    const bool after_step = (seed >> 40) % 2 == 0;
    // By default the delay is 1 to 1500 ms: a remainder of 1499 gives 1500. The step count is 1 to
    // 26 and the pause after the step 0 to 19999 microseconds. All come from the run's seed, so a
    // repeated run makes the same choices, though the exact moment of the kill still depends on
    // scheduling.
    const int delay_ms = 1 + static_cast<int>(seed % static_cast<std::uint64_t>(options.max_delay_ms));
    const int step_count = 1 + static_cast<int>((seed >> 8) % 26);
    const int step_delay_us = static_cast<int>((seed >> 20) % 20000);

    int pipe_fds[2];
    // O_CLOEXEC closes both original ends when the child starts its program; the copy made on fd 3
    // lacks the flag and stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The report end becomes fd 3 of the child; its stderr goes to a log of the last run.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    const std::string child_log = (options.work / "child-stderr.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, child_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // "--child" must stay first, since main looks for it only there. The seed passed on is the
    // mixed one of this run, not the one from the command line.
    std::vector<std::string> args = {self.string(),
                                     "--child",
                                     "--root=" + data_root().string(),
                                     "--reference=" + reference.string(),
                                     "--server=" + url,
                                     "--seed=" + std::to_string(seed),
                                     "--run=" + std::to_string(run)};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // Passing environ hands the child the TMPDIR set by run_parent. Failure is told by the return
    // value, not by errno.
    const int rc = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start the child");

    RunResult result;
    std::string report;
    char buffer[4096];
    // Does at most one read. False means that nothing came in time, that the pipe is at its end or
    // that an error occurred.
    const auto read_some = [&](int timeout_ms) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) return false;
        report.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    if (after_step) {
        // A child that does not reach the chosen step within 20 seconds is killed where it is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Counts "op " only at the start of a line: "op a", "err a", "op b" make 2. The whole
        // report is searched each time, so a line split between two reads is still found.
        const auto steps_seen = [&report] {
            int n = report.rfind("op ", 0) == 0 ? 1 : 0;
            for (std::size_t at = report.find("\nop "); at != std::string::npos;
                 at = report.find("\nop ", at + 1))
                ++n;
            return n;
        };
        while (steps_seen() < step_count && std::chrono::steady_clock::now() < deadline) read_some(50);
        std::this_thread::sleep_for(std::chrono::microseconds(step_delay_us));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    ::kill(child, SIGKILL);
    // Waiting makes sure the child is gone before the checks touch its files. Any end other than
    // by SIGKILL means it stopped before the parent killed it.
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exited_early = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // What the child wrote stays in the pipe after its death, often including its last step. In
    // runs with a plain delay, nothing has been read before this point.
    while (read_some(0)) {
    }
    ::close(pipe_fds[0]);
    result.step = parse_report(report, result.step_errors);
    result.failures = check_after_kill(result.step, options.work / "tmp");
    // The detail is the raw wait status, so on Linux an exit code of 1 shows as 256.
    if (result.exited_early) result.failures.push_back({"child ended by itself", std::to_string(status)});

    std::cout << "run " << run << " seed " << seed;
    if (after_step)
        std::cout << " after step " << step_count << " + " << step_delay_us << " us";
    else
        std::cout << " delay " << delay_ms << " ms";
    std::cout << ", killed in " << result.step.name;
    for (const auto& [name, n] : result.step_errors) std::cout << " [err " << name << " x" << n << "]";
    for (const auto& f : result.failures) std::cout << "\n  FAIL " << f.check << ": " << f.detail;
    std::cout << std::endl;

    // Backups pile up otherwise; the children keep only the path of their own last one.
    std::error_code ec;
    // Runs after the checks, which may need the files. Errors land in ec instead of being thrown,
    // so a missing folder just skips the loop.
    for (auto it = fs::directory_iterator(backups_dir(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        fs::remove(it->path(), ec);
    return result;
}

int run_parent(const ParentOptions& options, const fs::path& self) {
    const fs::path root = options.work / "root";
    // Deletes the whole work folder, so --work must never name one that holds anything to keep.
    fs::remove_all(options.work);
    fs::create_directories(options.work / "tmp");
    // The children and the checks share one temporary folder, so leftover scratch folders show.
    setenv("TMPDIR", (options.work / "tmp").c_str(), 1);
    // The data root and the key protector must be in place before set_up_farm writes the first
    // files.
    override_data_root(root);
    install_masking_protector();

    // Made before the farm because its address, with the port just bound, goes into the server
    // configuration. It outlives all children.
    SyncServer server;
    const fs::path reference = set_up_farm(options.work, server.url());
    std::cout << "crash test: " << options.runs << " runs, seed " << options.seed << ", delays 1.."
              << options.max_delay_ms << " ms, data root " << root << std::endl;

    std::map<std::string, int> kills, failed_checks, failed_runs_by_step, errors;
    int failed_runs = 0;
    // With only_run 37 the loop covers 37 alone. The farm still starts at generation 0, without
    // what runs 0 to 36 would have left in it.
    const int first = options.only_run.value_or(0);
    const int last = options.only_run ? *options.only_run + 1 : options.runs;
    for (int run = first; run < last; ++run) {
        const RunResult r = one_run(options, run, reference, server.url(), self);
        ++kills[r.step.name];
        for (const auto& [name, n] : r.step_errors) errors[name] += n;
        // The set counts a check once per run, however many failures it reported, so the summary
        // shows runs per check.
        std::set<std::string> checks;
        for (const auto& f : r.failures) checks.insert(f.check);
        for (const auto& c : checks) ++failed_checks[c];
        if (!r.failures.empty()) {
            ++failed_runs;
            ++failed_runs_by_step[r.step.name];
        }
    }

    std::cout << "\nsummary: " << (last - first) << " runs, " << failed_runs
              << " failed\nkills by step in progress:\n";
    for (const auto& [name, n] : kills)
        std::cout << "  " << name << ": " << n << " (failed " << failed_runs_by_step[name] << ")\n";
    std::cout << "failures by check:\n";
    // The fixed list shows checks with no failures as 0. A check under a new name must be added
    // here, or its failures count in the total without appearing in this table.
    for (const char* check :
         {"start-up recovery", "integrity", "database opens", "events", "farm.json", "server.json",
          "updates.json", "restore all old or all new", "commands", "leftover files", "child ended by itself"})
        std::cout << "  " << check << ": " << failed_checks[check] << "\n";
    // These errors do not make a run fail; only entries in failures do.
    std::cout << "errors reported by children (step failed and went on):\n";
    for (const auto& [name, n] : errors) std::cout << "  " << name << ": " << n << "\n";
    std::cout << (failed_runs == 0 ? "crash test passed" : "crash test FAILED") << std::endl;
    return failed_runs == 0 ? 0 : 1;
}

}  // namespace
}  // namespace korvella::crash

int main(int argc, char** argv) {
    using namespace korvella::crash;
    namespace fs = std::filesystem;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Returns the first match. The "=" belongs to the comparison, so asking for "--run" does not
    // pick up "--runs=10".
    const auto value = [&args](const std::string& name) -> std::optional<std::string> {
        for (const auto& a : args)
            if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
        return std::nullopt;
    };
    try {
        if (!args.empty() && args[0] == "--child") {
            ChildOptions child;
            // one_run passes all five values, and they are used here without a test for absence.
            child.root = *value("--root");
            child.reference_backup = *value("--reference");
            child.server_url = *value("--server");
            child.seed = std::stoull(*value("--seed"));
            child.run = std::stoll(*value("--run"));
            // Must match the descriptor number one_run gives the pipe's write end.
            child.report_fd = 3;
            run_child(child);
        }
        ParentOptions options;
        if (const auto v = value("--runs")) options.runs = std::stoi(*v);
        if (const auto v = value("--seed"))
            options.seed = std::stoull(*v);
        else
            options.seed = std::random_device{}();
        if (const auto v = value("--max-delay-ms")) options.max_delay_ms = std::stoi(*v);
        if (const auto v = value("--only-run")) options.only_run = std::stoi(*v);
        options.work = value("--work").value_or((fs::temp_directory_path() / "korvella305-crash").string());
        // The link leads to the running executable, so the child is the same program whatever the
        // working directory or the name it was started by.
        return run_parent(options, fs::read_symlink("/proc/self/exe"));
    } catch (const std::exception& e) {
        // Errors in the harness itself, such as an option that is not a number, end with 2, apart
        // from the 1 for failed checks.
        std::cerr << "crash test: " << e.what() << std::endl;
        return 2;
    }
}
