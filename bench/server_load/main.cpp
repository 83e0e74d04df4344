// The sync server under load: two korvella305-server processes on one PostgreSQL database,
// farms of 5,000 animals whose computers sync their full snapshot, and phone users reading.
// bench/server_load.sh builds everything, starts a throw-away cluster and runs this program.
//
//   bench_server_load --server PATH --database CONNINFO [--farms 200] [--desktops 20]
//                     [--phones 100] [--seconds 30] [--max-syncs 3000] [--think-ms 1000]
//
// Every request goes to 127.0.0.1 over a new connection, as nginx passes them on (HTTP/1.0 to
// the upstream, no keep-alive). Phones come "through the proxy" with an X-Real-IP of their own,
// so the per-address login limit sees one phone per address.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/device_identity.h"
#include "core/paths.h"
#include "desktop_sync.h"
#include "migrations.h"
#include "pg.h"
#include "platform/user_data_protection.h"
#include "services/cloud.h"
#include "support/bench_farm.h"

namespace korvella::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Shared by all farm owners: run() creates the accounts with it and join() signs in with it.
constexpr const char* kPassword = "bench-password-1";

struct Options {
    std::string server;
    std::string database;
    int farms = 200;
    int desktops = 20;
    int phones = 100;
    int seconds = 30;
    // The run ends at this many syncs or after `seconds`, whichever comes first.
    int max_syncs = 3000;
    // The middle of a phone's random pause between two reads, in milliseconds.
    int think_ms = 1000;
};

Options read_options(int argc, char** argv) {
    Options o;
    // The map points at the fields of `o`, so a further numeric option needs only a field and an
    // entry here. Negative values become 0, and text that is not a number makes std::stoi throw,
    // which ends the program with an error.
    const std::map<std::string, int*> numbers = {{"--farms", &o.farms},         {"--desktops", &o.desktops},
                                                 {"--phones", &o.phones},       {"--seconds", &o.seconds},
                                                 {"--max-syncs", &o.max_syncs}, {"--think-ms", &o.think_ms}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--server")
            o.server = value;
        else if (name == "--database")
            o.database = value;
        else if (numbers.count(name))
            *numbers.at(name) = std::max(0, std::stoi(value));
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (o.server.empty() || o.database.empty()) throw std::runtime_error("--server and --database are required");
    // The farm count is raised to at least 1 first, because std::clamp below needs its lower bound
    // not to exceed the upper one. Phone p uses farm p, so there can be no more phones than farms:
    // --farms 50 with the default 100 phones gives 50. Zero phones is allowed and leaves only
    // syncs.
    o.farms = std::max(o.farms, 1);
    o.desktops = std::clamp(o.desktops, 1, o.farms);
    o.phones = std::min(o.phones, o.farms);
    return o;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// The farm's payload, made once by the desktop's own code and sent for every farm.

struct Payload {
    // Kept as a tree because sync_body() puts other names into a copy of it for each farm.
    ordered_json status;
    // Kept as finished JSON text, the same for all farms, so it is serialized only once.
    std::string data;
};

Payload farm_payload() {
    Payload p;
    {
        // The block ends the generated farm's life as soon as its status and snapshot are taken;
        // only the payload is needed afterwards.
        GeneratedFarm farm;
        FarmConfig config;
        config.farm_uid = "bench-farm";
        config.farm_name = "Ферма";
        config.device_id = "bench-device";
        CloudSync cloud(farm.db(), config);
        p.status = cloud.status();
        // Bytes that are not valid UTF-8 are replaced instead of making dump() throw.
        p.data = cloud.snapshot().dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Signed time stamps must be the real time, not the generated farm's "today".
    clock::unpin();
    return p;
}

// Key files of the benchmark's computers are kept unprotected in its own folder.
class PlainProtector : public platform::UserDataProtector {
  public:
    // The length is given because the prefix contains a zero byte: eight letters and the zero make
    // 9, while a view built from the pointer alone would stop at 8.
    std::string_view file_prefix() const override { return {"BENCHKEY\0", 9}; }
    std::string protect(std::string_view plain) override { return std::string(plain); }
    SecretBytes unprotect(std::string_view blob) override { return SecretBytes(blob); }
};

// Filled in stages: run() sets the keys and the address, then the port once the servers are up,
// and join() adds the cookie and token. After that nothing changes it, so the threads of the
// measured run read it without a lock.
struct Farm {
    int index = 0;
    std::string connection_key;
    std::string device_id;
    fs::path key_path;
    std::string address;  // the X-Real-IP of its owner's phone
    std::string cookie;
    std::string csrf;
    int port = 0;         // the server its computer and phone talk to
};

// A sync post exactly as CloudSync signs it; the proof covers the top-level scalars only, so
// the snapshot text is joined in without being copied into a JSON tree.
std::string sync_body(const Farm& farm, const Payload& payload, const std::string& sync_id) {
    ordered_json head;
    head["sync_id"] = sync_id;
    // Only the small head is passed for signing. The id in the body below must be the one signed
    // here, and the public key and proof are copied over from the result.
    const ordered_json signed_head = attach_device_proof(head, "desktop-sync", farm.device_id, farm.key_path);
    ordered_json status = payload.status;
    status["farm_uid"] = "bench-farm-" + std::to_string(farm.index);
    status["farm_name"] = "Ферма " + std::to_string(farm.index);
    status["computer_name"] = "BENCH-PC-" + std::to_string(farm.index);
    // Each part joined in is already JSON: dump() adds the quotes and escapes of the strings, and
    // payload.data is a complete value.
    std::string body = "{\"sync_id\":" + ordered_json(sync_id).dump() + ",\"status\":" + status.dump() +
                       ",\"data\":";
    body += payload.data;
    body += ",\"command_results\":[],\"device_public_key\":" + signed_head["device_public_key"].dump() +
            ",\"device_proof\":" + signed_head["device_proof"].dump() + "}";
    return body;
}

// ---------------------------------------------------------------------------------------------
// HTTP as the proxy sends it: one connection per request.

struct Answer {
    // Stays 0 when no HTTP answer came at all, for instance while a server is not listening yet or
    // after a timeout. Callers compare with the status they expect, so this counts as a failure
    // like any wrong one.
    int status = 0;
    std::string body;
    std::string set_cookie;
};

Answer request(int port, const std::string& method, const std::string& path, const httplib::Headers& headers,
               const std::string& body = {}) {
    // The client lives for this call only, so no connection is carried over to the next request.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    const auto r = method == "GET" ? client.Get(path.c_str(), headers)
                                   : client.Post(path.c_str(), headers, body, "application/json");
    if (!r) return {};
    return {r->status, r->body, r->get_header_value("Set-Cookie")};
}

Answer post_sync(const Farm& farm, const Payload& payload, const std::string& sync_id) {
    // One id serves as idempotency key, request id and signed field, so callers make a new one for
    // each post: "join-7-1" and "join-7-2" for farm 7, "load-3-0" for the first measured sync of
    // desktop 3.
    return request(farm.port, "POST", server::SYNC_PATH,
                   {{"apikey", farm.connection_key}, {"Idempotency-Key", sync_id}, {"X-Request-Id", sync_id}},
                   sync_body(farm, payload, sync_id));
}

httplib::Headers phone_headers(const Farm& farm) {
    // Usable only after join() has stored the cookie and the token.
    return {{"Cookie", farm.cookie}, {"X-CSRF-Token", farm.csrf}, {"X-Real-IP", farm.address}};
}

[[noreturn]] void fail(const std::string& what, const Answer& a) {
    throw std::runtime_error(what + ": HTTP " + std::to_string(a.status) + " " + a.body.substr(0, 300));
}

// The owner signs in once, sees the computer waiting and approves it; its next sync is stored.
void join(Farm& farm, const Payload& payload) {
    const Answer login = request(farm.port, "POST", "/api/login", {{"X-Real-IP", farm.address}},
                                 json{{"login", "owner" + std::to_string(farm.index)}, {"password", kPassword}}.dump());
    if (login.status != 200) fail("login", login);
    // Only the name and value go back in a Cookie header, not the attributes: "a=b; Path=/" is cut
    // to "a=b". Without a semicolon the whole text is kept.
    farm.cookie = login.set_cookie.substr(0, login.set_cookie.find(';'));
    farm.csrf = json::parse(login.body).at("csrf_token").get<std::string>();
    const std::string prefix = "join-" + std::to_string(farm.index);
    const Answer waiting = post_sync(farm, payload, prefix + "-1");
    // Being refused is the expected result here, as the owner has not approved the computer yet;
    // even a 200 ends the set-up.
    if (waiting.status != 403) fail("first sync", waiting);
    const Answer devices = request(farm.port, "GET", "/api/devices", phone_headers(farm));
    if (devices.status != 200) fail("devices", devices);
    // The computer that has just posted is expected as the first entry. An empty list makes at(0)
    // throw, which in_parallel() passes on.
    const auto id = json::parse(devices.body).at("devices").at(0).at("id").get<std::int64_t>();
    const Answer approved =
        request(farm.port, "POST", "/api/devices/" + std::to_string(id) + "/approve", phone_headers(farm), "{}");
    if (approved.status != 200) fail("approve", approved);
    // Sent under a new id, since the first one belongs to the refused post.
    const Answer stored = post_sync(farm, payload, prefix + "-2");
    if (stored.status != 200) fail("approved sync", stored);
}

// Runs `work(i)` for i in [0, count) on `threads` threads; the first failure is thrown again.
template <class Work>
void in_parallel(int count, int threads, Work work) {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The shared counter hands each index to exactly one thread, and a quick thread simply
            // takes more of them. A failure does not stop the rest: the remaining items are still
            // worked through.
            for (int i = next++; i < count; i = next++) {
                try {
                    work(i);
                } catch (...) {
                    // An exception that left a thread's function would end the whole program, so
                    // it is stored here and thrown again by the caller's thread.
                    std::lock_guard lock(mutex);
                    if (!failure) failure = std::current_exception();
                }
            }
        });
    // After the joins no thread uses the captured locals any more, so `failure` can be read
    // without the lock.
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// The two server processes.

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, which lets the system pick a free one; getsockname() then tells
    // which. The socket is closed so that the server can bind that port itself.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(s);
    return ntohs(a.sin_port);
}

struct ServerProcess {
    // -1 means not started, and stop_server() leaves such an entry alone.
    pid_t pid = -1;
    int port = 0;
};

ServerProcess start_server(const Options& o, const fs::path& folder, int number) {
    ServerProcess p;
    p.port = free_port();
    const fs::path config = folder / "server.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts. The config is empty because the settings are passed through the
    // environment.
    std::ofstream(config) << "{}\n";
    const fs::path log = folder / ("server-" + std::to_string(number) + ".log");
    // The child still allocates memory before exec, which needs that no other thread holds the
    // allocator's lock at the fork. run() therefore starts the servers between its thread pools,
    // when none of its own worker threads is running.
    p.pid = ::fork();
    if (p.pid < 0) throw std::runtime_error("fork failed");
    if (p.pid == 0) {
        ::setenv("KORVELLA_SERVER_CONFIG", config.c_str(), 1);
        ::setenv("KORVELLA_SERVER_DATABASE", o.database.c_str(), 1);
        ::setenv("KORVELLA_SERVER_LISTEN", "127.0.0.1", 1);
        ::setenv("KORVELLA_SERVER_PORT", std::to_string(p.port).c_str(), 1);
        ::setenv("KORVELLA_SERVER_TRUST_PROXY", "1", 1);
        // The server's stderr goes to its log. _Exit() ends a failed child without running the
        // parent's destructors or flushing its copied output buffers; 126 means the log could not
        // be opened, 127 that the server could not be executed.
        if (!std::freopen(log.c_str(), "w", stderr)) std::_Exit(126);
        ::execl(o.server.c_str(), o.server.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const auto start = Clock::now();
    // Without a cookie a running server answers 401, so that status is the sign that it is ready;
    // until it listens, request() gives 0. The wait ends early if the process has exited, which
    // waitpid() reports without blocking, or after 60 seconds.
    while (request(p.port, "GET", "/api/me", {}).status != 401) {
        if (::waitpid(p.pid, nullptr, WNOHANG) == p.pid || seconds_since(start) > 60)
            throw std::runtime_error("server " + std::to_string(number) + " did not start; see " + log.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return p;
}

void stop_server(const ServerProcess& p) {
    // kill() with -1 would signal every process it may reach and with 0 the whole process group,
    // hence the check. The wait after the signal lets the server finish and removes its process
    // entry.
    if (p.pid <= 0) return;
    ::kill(p.pid, SIGTERM);
    ::waitpid(p.pid, nullptr, 0);
}

// A field of /proc/<pid>/status in KiB ("VmHWM" is the peak resident size).
long status_kib(pid_t pid, const std::string& field) {
    // A line looks like "VmHWM:   20480 kB": std::stol skips the blanks and stops before the unit,
    // giving 20480.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    // The process has gone or has no such field.
    return -1;
}

// User plus system CPU seconds of a process.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain blanks or brackets, so fields
    // are counted from behind the last ")". The first one read is field 3, and fields 14 and 15
    // are user and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; fields >> f && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stod(f);
    // Ticks become seconds: at 100 ticks per second, 250 ticks are 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Busy and total jiffies of the whole machine.
std::pair<double, double> machine_jiffies() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    // The first eight figures of the "cpu" line: user, nice, system, idle, iowait, irq, softirq
    // and steal. The guest figures behind them are left out because user and nice already include
    // them.
    double v[8] = {};
    for (double& x : v) in >> x;
    // Waiting for the disk counts as idle. The figures add up since boot, so only the difference
    // of two calls says something: busy up by 300 and total up by 400 means 75% busy.
    const double idle = v[3] + v[4];
    double total = 0;
    for (double x : v) total += x;
    return {total - idle, total};
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    // The averages over 1, 5 and 15 minutes.
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---------------------------------------------------------------------------------------------
// The measured run.

struct Latencies {
    // Guards add(), which many clients call at once. percentile() and print() take no lock, so
    // they may run only after the clients are joined.
    std::mutex mutex;
    std::vector<double> ms;
    int failures = 0;
    std::string first_failure;

    void add(double value, const Answer& a) {
        std::lock_guard lock(mutex);
        // Only a 200 yields a latency. Other answers are counted, with the text of the first one
        // kept as a sample, so quick refusals cannot make the percentiles look better.
        if (a.status == 200) {
            ms.push_back(value);
        } else if (failures++ == 0) {
            first_failure = "HTTP " + std::to_string(a.status) + " " + a.body.substr(0, 200);
        }
    }
    double percentile(double p) {
        if (ms.empty()) return 0;
        // Sorts the stored values in place, which is harmless because their order carries no
        // meaning.
        std::sort(ms.begin(), ms.end());
        // The rank is rounded down and capped at the last value. With five values p50 takes index
        // 2, the middle one, and p95 takes index 4, the largest.
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p / 100.0 * static_cast<double>(ms.size())))];
    }
    void print(const char* what, double seconds) {
        std::printf("%-14s %6zu ok  %4d failed  %7.1f/s   p50 %7.1f ms   p95 %7.1f ms   max %7.1f ms\n", what,
                    ms.size(), failures, static_cast<double>(ms.size()) / seconds, percentile(50), percentile(95),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
        if (failures) std::printf("    first failure: %s\n", first_failure.c_str());
    }
};

template <class Call>
void timed(Latencies& into, Call call) {
    // The time covers all that `call` does. For a sync that includes signing and joining the body
    // on the client, not just the exchange with the server.
    const auto start = Clock::now();
    const Answer a = call();
    into.add(seconds_since(start) * 1000.0, a);
}

int run(const Options& o) {
    const fs::path folder = fs::temp_directory_path() / ("korvella-load-" + std::to_string(::getpid()));
    fs::create_directories(folder / "keys");
    // The data root and the protector are set before the farm is generated and before any device
    // key is used, so the data and keys belong to this run's folder.
    override_data_root(folder / "root");
    platform::set_user_data_protector(std::make_shared<PlainProtector>());

    const Payload payload = farm_payload();
    std::fprintf(stderr, "payload: data %zu KiB\n", payload.data.size() / 1024);

    {
        // The tables must exist before farms are created; this connection closes again at the end
        // of the block.
        server::PgConnection db(o.database);
        server::apply_migrations(db);
    }
    std::vector<Farm> farms(static_cast<std::size_t>(o.farms));
    const auto setup = Clock::now();
    // The vector already has its full size and each call writes only its own element, so the
    // threads need no lock.
    in_parallel(o.farms, 8, [&](int i) {
        // One connection per pool thread, opened at its first farm and closed when the thread
        // ends: 8 connections for 200 farms, and none shared between threads.
        thread_local server::PgConnection db(o.database);
        Farm& f = farms[static_cast<std::size_t>(i)];
        f.index = i;
        f.connection_key = server::create_farm(db, "Ферма " + std::to_string(i), "owner" + std::to_string(i), "Хозяин",
                                               kPassword, 15)
                               .connection_key;
        f.device_id = "bench-device-" + std::to_string(i);
        f.key_path = folder / "keys" / ("device-" + std::to_string(i));
        f.address = "10.30." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    });
    std::fprintf(stderr, "%d farms created in %.1f s\n", o.farms, seconds_since(setup));

    // Declared outside the try block so that the servers already in the list are stopped after an
    // error too. The status stays 1 unless the run reaches its verdict.
    std::vector<ServerProcess> servers;
    int status = 1;
    try {
        for (int n = 0; n < 2; ++n) servers.push_back(start_server(o, folder, n));
        // Farms with even numbers use the first server, odd ones the second, and a farm's computer
        // and phone share the same one.
        for (Farm& f : farms) f.port = servers[static_cast<std::size_t>(f.index % 2)].port;
        const auto joining = Clock::now();
        // Finished before the measurement starts, so the measured syncs come from approved
        // computers and the phones have a stored snapshot to read.
        in_parallel(o.farms, 16, [&](int i) { join(farms[static_cast<std::size_t>(i)], payload); });
        std::fprintf(stderr, "%d computers joined and synced once in %.1f s\n", o.farms, seconds_since(joining));

        Latencies syncs, reads;
        std::atomic<bool> stop{false};
        std::atomic<int> sync_count{0};
        std::vector<std::thread> clients;
        // Taken after the joining, so that its work is not charged to the measured run.
        const double cpu_before[2] = {cpu_seconds(servers[0].pid), cpu_seconds(servers[1].pid)};
        const auto machine_before = machine_jiffies();
        const std::string load_before = load_average();
        const auto start = Clock::now();
        for (int d = 0; d < o.desktops; ++d)
            clients.emplace_back([&, d] {
                // Desktop d serves the farms d, d + desktops, ... in turn.
                for (int k = 0; !stop; ++k) {
                    // With 200 farms and 20 desktops, desktop 3 serves farms 3, 23, 43 up to 183
                    // and then, as 203 % 200 is 3, starts over.
                    const int index = (d + k * o.desktops) % o.farms;
                    const Farm& farm = farms[static_cast<std::size_t>(index)];
                    const std::string id = "load-" + std::to_string(d) + "-" + std::to_string(k);
                    // There is no pause here: a desktop sends its next sync as soon as the last
                    // one is answered.
                    timed(syncs, [&] { return post_sync(farm, payload, id); });
                    // Syncs already under way on other desktops still finish and count, so 20
                    // desktops can exceed the limit by up to 19.
                    if (++sync_count >= o.max_syncs) stop = true;
                }
            });
        for (int p = 0; p < o.phones; ++p)
            clients.emplace_back([&, p] {
                const Farm& farm = farms[static_cast<std::size_t>(p)];
                // Seeded with the phone's number, so each phone has its own sequence of pauses and
                // repeats it in the next run.
                std::mt19937 random(static_cast<unsigned>(p));
                // From half to one and a half times the setting, 500 to 1500 ms for 1000, which
                // keeps the phones from reading in step.
                std::uniform_int_distribution<int> think(o.think_ms / 2, o.think_ms * 3 / 2);
                for (int k = 0; !stop; ++k) {
                    // The pause is slept in slices of 20 ms so that a phone notices the stop soon,
                    // and the check after it keeps a new read from starting then.
                    const auto wake = Clock::now() + std::chrono::milliseconds(think(random));
                    while (!stop && Clock::now() < wake) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (stop) break;
                    const char* path = k % 2 == 0 ? "/api/snapshot" : "/api/commands";
                    timed(reads, [&] { return request(farm.port, "GET", path, phone_headers(farm)); });
                }
            });
        while (!stop && seconds_since(start) < o.seconds) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Needed when the time ran out; clients finish the request they are in and start no other.
        stop = true;
        const double elapsed = seconds_since(start);
        for (auto& t : clients) t.join();
        // Requests that end after the stop are counted as well, so the rates are taken over this
        // longer time and not over `elapsed`.
        const double drained = seconds_since(start);
        const auto machine_after = machine_jiffies();

        std::printf("\nkorvella305-server load: %d farms of %zu KiB snapshot, %d desktops syncing, %d phones reading"
                    " (think %d ms), 2 server processes, one PostgreSQL\n",
                    o.farms, payload.data.size() / 1024, o.desktops, o.phones, o.think_ms);
        // The busy share is the growth of busy jiffies over that of all jiffies; the divisor is
        // held at 1 or more so that it cannot be zero.
        std::printf("cores %u, load average before %s, after %s; machine busy %.0f%% during the run\n",
                    std::thread::hardware_concurrency(), load_before.c_str(), load_average().c_str(),
                    100.0 * (machine_after.first - machine_before.first) /
                        std::max(1.0, machine_after.second - machine_before.second));
        std::printf("measured %.1f s (clients drained at %.1f s)\n", elapsed, drained);
        syncs.print("full syncs", drained);
        reads.print("phone reads", drained);
        // Read while the servers still run, as their /proc entries vanish with them. The peak
        // covers a server's whole life, joining included, whereas the CPU time has the earlier
        // reading subtracted.
        for (std::size_t n = 0; n < servers.size(); ++n)
            std::printf("server %zu: peak RSS %ld MiB, RSS now %ld MiB, CPU %.1f s during the run\n", n,
                        status_kib(servers[n].pid, "VmHWM") / 1024, status_kib(servers[n].pid, "VmRSS") / 1024,
                        cpu_seconds(servers[n].pid) - cpu_before[n]);
        const double rate = static_cast<double>(syncs.ms.size()) / drained;
        // Without phones the read percentile is 0 and passes. Without syncs the rate is 0, so the
        // target is missed.
        const bool met = rate >= 20 && syncs.percentile(95) < 1000 && reads.percentile(95) < 1000 &&
                         syncs.failures == 0 && reads.failures == 0;
        std::printf("target (>= 20 full syncs/s, p95 < 1 s, no failures): %s\n", met ? "met" : "MISSED");
        // 3 tells a missed target apart from an error, which leaves 1.
        status = met ? 0 : 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server_load: %s\n", e.what());
    }
    // The servers write their logs into the folder, so they are stopped before it is removed.
    for (const auto& s : servers) stop_server(s);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}

}  // namespace
}  // namespace korvella::bench

int main(int argc, char** argv) {
    try {
        return korvella::bench::run(korvella::bench::read_options(argc, argv));
    } catch (const std::exception& e) {
        // Reached by errors outside run()'s own try block: bad options, or a failure while the
        // payload, the tables or the farms are made.
        std::fprintf(stderr, "bench_server_load: %s\n", e.what());
        return 1;
    }
}
