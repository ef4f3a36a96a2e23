/*
 * Turns asynchronous client operations into blocking calls and gives tests their servers,
 * databases and raw sockets. Each client helper fills an outcome from an operation's blocks and
 * returns once the final block has fulfilled a promise. A storage description from freshStorage
 * feeds either an in-process server or a child process, whose ports are read from its first output
 * lines. PostgreSQL databases come from one cluster per test process, started on first use or
 * borrowed from the test run. Failures mostly come back as empty optionals, false or -1, so a
 * caller must check before going on.
 */
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Outside/Nimbra/Client/QSFetchDatabaseChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"

namespace outside::nimbra::testing {

// The blocks capture locals by reference, which holds only because this function does not return
// until the completion block has run. That block must run once, since a second set_value on the
// promise throws.
SaveOutcome save(QSDatabase& db, std::vector<QSRecord> records, std::vector<QSRecordID> deletions, bool atomic, QSRecordSavePolicy policy) {
    auto op = std::make_shared<QSModifyRecordsOperation>(std::move(records), std::move(deletions));
    op->atomic = atomic;
    op->savePolicy = policy;
    SaveOutcome out;
    std::promise<void> done;
    // Only failures are noted, so a record that was saved leaves no entry here.
    op->perRecordCompletionBlock = [&](const QSRecord& r, std::optional<Error> e) {
        if (e) out.itemErrors.emplace(r.recordID().description(), *e);
    };
    op->perRecordDeleteBlock = [&](const QSRecordID& id, std::optional<Error> e) {
        if (e) out.deletionErrors.emplace(id.description(), *e);
    };
    // Everything is stored in the outcome before set_value, because that call releases the waiting
    // thread, which returns the outcome straight away.
    op->modifyRecordsCompletionBlock = [&](std::vector<QSRecord> saved, std::vector<QSRecordID>, std::optional<Error> e) {
        out.saved = std::move(saved);
        out.error = std::move(e);
        done.set_value();
    };
    // The operation is queued only after all its blocks are set; one set later could miss its
    // call.
    db.addOperation(op);
    done.get_future().wait();
    return out;
}

// Fetches one zone from the given token and blocks until the whole operation completes. A page is
// counted at each token update and once more when the zone completes, so two updates followed by
// completion give pages = 3.
ChangesOutcome fetchChanges(QSDatabase& db, const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token, std::size_t limit) {
    auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(
        std::vector<QSRecordZoneID>{zone},
        std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, {token, limit}}});
    ChangesOutcome out;
    std::promise<void> done;
    op->recordChangedBlock = [&](const QSRecord& r) { out.records.push_back(r); };
    op->recordWithIDWasDeletedBlock = [&](const QSRecordID& id, const std::string&) { out.deleted.push_back(id); };
    op->recordZoneChangeTokensUpdatedBlock = [&](const QSRecordZoneID&, const QSServerChangeToken&, std::optional<Data>) { out.pages++; };
    // The zone's own error is not kept here; out.error comes from the operation's final block.
    op->recordZoneFetchCompletionBlock = [&](const QSRecordZoneID&, std::optional<QSServerChangeToken> t, std::optional<Data>, bool,
                                             std::optional<Error>) {
        out.pages++;
        out.token = t;
    };
    op->fetchRecordZoneChangesCompletionBlock = [&](std::optional<Error> e) {
        out.error = e;
        done.set_value();
    };
    db.addOperation(op);
    done.get_future().wait();
    return out;
}

// Lists the zones changed and deleted since the token, in the order the blocks report them. The
// returned token can be passed to a later call to continue from there.
DatabaseChangesOutcome fetchDatabaseChanges(QSDatabase& db, std::optional<QSServerChangeToken> token) {
    auto op = std::make_shared<QSFetchDatabaseChangesOperation>(token);
    DatabaseChangesOutcome out;
    std::promise<void> done;
    op->recordZoneWithIDChangedBlock = [&](const QSRecordZoneID& z) { out.changed.push_back(z); };
    op->recordZoneWithIDWasDeletedBlock = [&](const QSRecordZoneID& z) { out.deleted.push_back(z); };
    op->fetchDatabaseChangesCompletionBlock = [&](std::optional<QSServerChangeToken> t, bool, std::optional<Error> e) {
        out.token = t;
        out.error = e;
        done.set_value();
    };
    db.addOperation(op);
    done.get_future().wait();
    return out;
}

namespace {
// The promise carries the error itself, so nullopt means the completion block reported none.
// Creating and deleting zones both go through here, each leaving the other list empty.
std::optional<Error> modifyZones(QSDatabase& db, std::vector<QSRecordZone> save, std::vector<QSRecordZoneID> remove) {
    auto op = std::make_shared<QSModifyRecordZonesOperation>(std::move(save), std::move(remove));
    std::promise<std::optional<Error>> done;
    op->modifyRecordZonesCompletionBlock = [&](std::vector<QSRecordZone>, std::vector<QSRecordZoneID>, std::optional<Error> e) {
        done.set_value(e);
    };
    db.addOperation(op);
    return done.get_future().get();
}
}  // namespace

std::optional<Error> createZone(QSDatabase& db, const std::string& zoneName) {
    return modifyZones(db, {QSRecordZone(QSRecordZoneID(zoneName))}, {});
}
std::optional<Error> deleteZone(QSDatabase& db, const std::string& zoneName) { return modifyZones(db, {}, {QSRecordZoneID(zoneName)}); }

// Saves a single subscription of the Database kind and blocks for the result; nullopt means no
// error was reported.
std::optional<Error> subscribe(QSDatabase& db, const std::string& subscriptionID) {
    auto op = std::make_shared<QSModifySubscriptionsOperation>(std::vector<QSSubscription>{{subscriptionID, QSSubscription::Kind::Database, {}}});
    std::promise<std::optional<Error>> done;
    op->modifySubscriptionsCompletionBlock = [&](std::vector<QSSubscription>, std::vector<std::string>, std::optional<Error> e) {
        done.set_value(e);
    };
    db.addOperation(op);
    return done.get_future().get();
}

QSRecord makeRecord(const std::string& name, const std::string& zone, const std::string& title) {
    QSRecord r("Setting", QSRecordID(name, QSRecordZoneID(zone)));
    r.setObject("title", QSRecordValue(title));
    return r;
}

// Construction stops early when the engine cannot run or its storage does not open. No server is
// made and no token provisioned then, so a test must check the fixture before using it.
InProcessFixture::InProcessFixture(ServerLimits limits, const std::string& engine) {
    auto description = freshStorage(engine, home.path());
    if (!description) return;
    auto opened = openStorage(*description);
    if (!opened) return;
    storage = *opened;
    storageDescription = *description;
    server = NimbraServer::make(storage, limits);
    for (const char* device : {"alice/phone", "alice/laptop", "bob/tablet"}) {
        std::string d(device);
        // Splits at the first slash: "alice/phone" is provisioned as "alice" and "phone", while
        // the token stays filed under the whole string.
        auto slash = d.find('/');
        auto token = server->provisionDevice(d.substr(0, slash), d.substr(slash + 1));
        // Without its tokens the fixture is useless, so a failed provisioning ends the whole test
        // process.
        if (!token) std::abort();
        tokens[d] = *token;
    }
}

// A device name not in the token map is passed on as the token itself, which lets a test present
// an arbitrary one. Unless the options name a cache directory, each device gets its own, such as
// cache/alice/phone under the fixture's home.
std::shared_ptr<QSContainer> InProcessFixture::container(const std::string& device, QSContainerOptions options) {
    if (options.assetCacheDirectory.empty()) options.assetCacheDirectory = home / "cache" / device;
    auto it = tokens.find(device);
    return QSContainer::make("com.zantic.settings", makeInProcessTransport(server, it == tokens.end() ? device : it->second),
                             std::move(options));
}

// The environment variable, read at run time, takes precedence over the directory compiled in
// through the macro of the same name.
std::filesystem::path programPath(const std::string& program) {
    const char* bin = std::getenv("LUMORA_BINARY_DIR");
    std::filesystem::path base = bin ? bin : LUMORA_BINARY_DIR;
    return base / "bin" / program;
}

namespace {

// Starts nimbrad-test with its standard output on a pipe; returns the pid and the read end.
std::pair<pid_t, int> spawn(const std::vector<std::string>& arguments, const std::string& program = "nimbrad-test",
                            std::optional<unsigned> openFileLimit = std::nullopt) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of programs started later; a stray copy of the write
    // end would hold back end-of-file. The dup2 copy on standard output does not inherit the flag,
    // so it survives execv.
    if (pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (openFileLimit) {
            // Set in the child, so the test process keeps its own limit. Lowering the hard limit
            // too stops an unprivileged program from raising it again.
            const rlimit limit{*openFileLimit, *openFileLimit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        auto path = programPath(program).string();
        std::vector<char*> argv{path.data()};
        // execv takes pointers to writable characters, hence the copy. Both path and copy must
        // outlive the execv call, since argv only points into them.
        std::vector<std::string> copy = arguments;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only if execv fails. Unlike exit, _exit does not run the parent's exit handlers
        // or flush its buffered output a second time from the child.
        _exit(127);
    }
    // The parent must drop its write end, or readLine would never see end-of-file when the child
    // dies without printing.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {-1, -1};
    }
    // The caller takes over both: it must close the descriptor and wait for the pid.
    return {pid, fds[0]};
}

// Reads one byte at a time so that nothing past the newline is consumed and the next call starts
// at the next line. End-of-file or an error returns what was read so far, possibly an empty
// string.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace

// Returns the first line of output, and only if the program exits with status 0; a signal or
// another status gives nullopt.
std::optional<std::string> runNimbrad(const std::vector<std::string>& arguments) {
    auto [pid, fd] = spawn(arguments);
    if (pid < 0) return std::nullopt;
    std::string out = readLine(fd);
    // Closed before waiting, so a child with more to print cannot block forever on a full pipe
    // while the parent waits for it.
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

namespace {

constexpr const char* kPostgresBin = "/usr/lib/postgresql/15/bin";

// Runs a program (no shell) with its output discarded, as `user` when we are root.
int runAs(const std::optional<std::string>& user, std::vector<std::string> arguments) {
    // The command becomes "runuser -u nobody -- initdb -D ...", with full paths; the "--" keeps
    // runuser from taking the program's options as its own. Paths must be full because execv does
    // not search PATH.
    if (user) arguments.insert(arguments.begin(), {"/usr/sbin/runuser", "-u", *user, "--"});
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives 127 when the program could not be executed and -1 when the fork failed or a signal
    // ended it, so callers need only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// nullopt means commands run as the current user; only root has to switch.
std::optional<std::string> clusterUser() {
    if (geteuid() != 0) return std::nullopt;
    return std::string("nobody");
}

}  // namespace

// The cluster starts on the first call, so a process that uses only SQLite never pays for it. Its
// destructor runs at normal process exit and stops it.
PostgresCluster& PostgresCluster::shared() {
    static PostgresCluster cluster;
    return cluster;
}

// Each failing step records a reason and returns with running_ left unset, which makes
// createDatabase answer nullopt.
PostgresCluster::PostgresCluster() {
    if (const char* shared = std::getenv("NIMBRA_TEST_POSTGRES_DIR"); shared && *shared) {
        // The test run started one cluster for all its tests; it also stops it.
        if (std::filesystem::exists(std::filesystem::path(shared) / "ready")) {
            // A non-empty sharedDir_ marks the cluster as borrowed; stop() checks it and then
            // leaves both server and directory alone.
            sharedDir_ = shared;
            dir_ = shared;
            running_ = true;
        } else {
            reason_ = "the test run's PostgreSQL cluster did not start";
        }
        return;
    }
    if (!std::filesystem::exists(std::string(kPostgresBin) + "/initdb")) {
        reason_ = "PostgreSQL 15 is not installed (no initdb)";
        return;
    }
    // mkdtemp writes the generated name into this array, so it cannot be a string constant. The
    // server's socket is placed in this directory, and Unix socket paths are limited to roughly a
    // hundred bytes, so the path has to stay short.
    char pattern[] = "/tmp/nimbra-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        reason_ = "cannot make a temporary directory";
        return;
    }
    // Set before the steps that can still fail, so stop() also removes the directory of a cluster
    // that never started.
    dir_ = pattern;
    auto user = clusterUser();
    if (user) {
        // The server refuses to run as root: hand the directory to an unprivileged user.
        struct passwd* pw = getpwnam(user->c_str());
        // mkdtemp creates the directory for its owner alone; without the change of owner the
        // unprivileged user could not enter it.
        if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            reason_ = "cannot hand the cluster directory to " + *user;
            return;
        }
    }
    const auto data = (dir_ / "data").string();
    // The superuser name must match the "user=nimbra" that createDatabase puts in its connection
    // strings, and trust authentication is why those carry no password.
    if (runAs(user, {std::string(kPostgresBin) + "/initdb", "-D", data, "-A", "trust", "-U", "nimbra", "-E", "UTF8", "--no-sync"}) != 0) {
        reason_ = "initdb failed";
        return;
    }
    // An empty listen_addresses turns TCP off, leaving the socket in dir_ as the only way in, so
    // clusters side by side do not compete for a port. Turning fsync off risks data only in a
    // system crash, and this data is discarded anyway. The string is split at spaces, so the
    // directory must contain none.
    const std::string options = "-k " + dir_.string() + " -c listen_addresses= -c fsync=off -c max_connections=200";
    // With -w, pg_ctl returns only once the server is ready, so databases can be created as soon
    // as running_ is set.
    if (runAs(user, {std::string(kPostgresBin) + "/pg_ctl", "-D", data, "-l", (dir_ / "log").string(), "-w", "-o", options, "start"}) != 0) {
        reason_ = "pg_ctl start failed";
        return;
    }
    running_ = true;
}

// Can be called repeatedly: the first call clears running_ and dir_, so later ones, including the
// destructor's, find nothing to do.
void PostgresCluster::stop() {
    if (!sharedDir_.empty()) return;
    if (running_) {
        // Immediate mode skips the clean shutdown, which costs nothing as the data is deleted
        // next. The server has to be down before its files go.
        runAs(clusterUser(), {std::string(kPostgresBin) + "/pg_ctl", "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"});
        running_ = false;
    }
    if (!dir_.empty()) {
        // The error_code overload reports failure without throwing, which matters because the
        // destructor calls this.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

PostgresCluster::~PostgresCluster() { stop(); }

std::optional<std::string> PostgresCluster::createDatabase() {
    if (!running_) return std::nullopt;
    // The pid separates test processes sharing one cluster and the counter separates databases
    // within a process: the second one made by process 4321 is t4321_2.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++databases_);
    // libpq takes a host that begins with a slash as the directory of a Unix socket.
    const std::string base = "host=" + dir_.string() + " user=nimbra dbname=";
    // CREATE DATABASE has to be sent over a connection to an existing database, here "postgres". A
    // failed connection attempt still returns an object that needs PQfinish, which the pointer
    // takes care of.
    std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb((base + "postgres").c_str()), PQfinish);
    if (PQstatus(admin.get()) != CONNECTION_OK) return std::nullopt;
    std::unique_ptr<PGresult, void (*)(PGresult*)> created(PQexec(admin.get(), ("CREATE DATABASE " + name).c_str()), PQclear);
    if (PQresultStatus(created.get()) != PGRES_COMMAND_OK) return std::nullopt;
    return base + name;
}

// Any engine name other than "sqlite" is treated as PostgreSQL. The SQLite file name is fixed, so
// storage is new only if the directory holds no records.db yet; PostgreSQL gets a new database on
// each call.
std::optional<std::string> freshStorage(const std::string& engine, const std::filesystem::path& directory) {
    if (engine == "sqlite") return "sqlite:" + (directory / "records.db").string();
    auto conninfo = PostgresCluster::shared().createDatabase();
    if (!conninfo) return std::nullopt;
    return "postgresql:" + *conninfo;
}

// Dumps every table in the public schema, one row per line, so a test can search all stored text
// at once. It takes a bare connection string, without the "postgresql:" prefix that freshStorage
// adds.
std::optional<std::string> postgresRowsAsText(const std::string& conninfo) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo.c_str()), PQfinish);
    if (PQstatus(db.get()) != CONNECTION_OK) return std::nullopt;
    using Rows = std::unique_ptr<PGresult, void (*)(PGresult*)>;
    Rows tables(PQexec(db.get(), "SELECT quote_ident(table_name) FROM information_schema.tables WHERE table_schema = 'public'"), PQclear);
    if (PQresultStatus(tables.get()) != PGRES_TUPLES_OK) return std::nullopt;
    std::string text;
    for (int t = 0; t < PQntuples(tables.get()); ++t) {
        // Casting the alias t converts the whole row to one value such as (1,abc), so no column
        // names are needed. The table name went through quote_ident, so it can be pasted in as it
        // is.
        const std::string query = std::string("SELECT t::text FROM ") + PQgetvalue(tables.get(), t, 0) + " t";
        Rows rows(PQexec(db.get(), query.c_str()), PQclear);
        if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) return std::nullopt;
        for (int r = 0; r < PQntuples(rows.get()); ++r) text.append(PQgetvalue(rows.get(), r, 0)).push_back('\n');
    }
    return text;
}

// Blocks until the child has printed its two lines or closed its output, so the ports are known
// when construction ends.
NimbradProcess::NimbradProcess(std::string storage, std::vector<std::string> extra, std::string program, std::optional<unsigned> openFileLimit) {
    std::vector<std::string> arguments{"serve", "--storage", std::move(storage)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto [pid, fd] = spawn(arguments, program, openFileLimit);
    if (pid < 0) return;
    // Stored before the output is read, so that kill() can end and reap the child if the lines
    // turn out wrong.
    pid_ = pid;
    // "nimbrad listening on 127.0.0.1:<port> (<engine>)", then "nimbrad pushes on
    // ws://127.0.0.1:<port>/v1/push"; an empty line means it failed.
    auto line = readLine(fd);
    auto pushes = readLine(fd);
    close(fd);
    auto colon = line.rfind(':');
    if (line.rfind("nimbrad listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos) {
        kill(SIGKILL);
        return;
    }
    port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
    constexpr std::string_view kPushes = "nimbrad pushes on ws://127.0.0.1:";
    // Without the expected second line, pushPort_ keeps its initial value and the process still
    // counts as started.
    if (pushes.rfind(kPushes, 0) == 0) pushPort_ = static_cast<std::uint16_t>(std::atoi(pushes.c_str() + kPushes.size()));
}

void NimbradProcess::kill(int signal) {
    // The guard matters because ::kill with pid -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    // Waiting reaps the child, so once this returns the process is gone and its port released.
    // Resetting pid_ then keeps a later call from hitting an unrelated process that was given the
    // same number.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// SIGTERM lets the program shut down in its own way, and the wait has no time limit. After an
// explicit kill() this does nothing.
NimbradProcess::~NimbradProcess() { kill(SIGTERM); }

// The returned descriptor belongs to the caller; -1 means no connection was made.
int connectToLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A failed connection leaves fd_ at -1: send then returns false, readAnswer returns nullopt and
// closedWithin returns true.
RawConnection::RawConnection(std::uint16_t port) : fd_(connectToLoopback(port)) {}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// One ::send may take only part of the bytes, so the loop drops what was accepted and goes on. The
// five seconds apply to each wait, not to the whole call.
bool RawConnection::send(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the test process.
        auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
}

std::optional<RawConnection::Answer> RawConnection::readAnswer(std::chrono::milliseconds wait) {
    // The deadline covers the whole answer, so a server that trickles out bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Adds whatever has arrived to in_; false covers a passed deadline, a closed connection and an
    // error alike.
    auto readMore = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[65536];
        auto n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        in_.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    if (fd_ < 0) return std::nullopt;
    for (;;) {
        auto end = in_.find("\r\n\r\n");
        if (end != std::string::npos) {
            Answer answer;
            answer.head = in_.substr(0, end);
            if (answer.head.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
            // "HTTP/1.1 " is 9 characters long, so atoi starts at the status: "HTTP/1.1 503 ..."
            // gives 503.
            answer.status = std::atoi(answer.head.c_str() + 9);
            std::size_t length = 0;
            std::string lower = answer.head;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The leading line break ties the match to the start of a header line, and the 17
            // characters skipped are that break (2) plus "content-length:" (15). Without the
            // header the length stays 0 and the body is empty.
            if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
            // The 4 is the blank line after the head: with a head of 40 bytes and a length of 12,
            // reading goes on until in_ holds 56 bytes.
            while (in_.size() < end + 4 + length) {
                if (!readMore()) return std::nullopt;
            }
            answer.body = in_.substr(end + 4, length);
            // Only this answer is removed. Bytes of a following one stay in in_ for the next call,
            // so answers to requests sent back to back are read in turn.
            in_.erase(0, end + 4 + length);
            return answer;
        }
        if (!readMore()) return std::nullopt;
    }
}

// Discards whatever still arrives until the peer closes. A reset counts as closed as well as an
// orderly end; running out of time returns false.
bool RawConnection::closedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return true;
}

// Builds the request as raw text for RawConnection::send. An empty token leaves out the
// Authorization header altogether, and Content-Length counts the body's bytes.
std::string postRequest(const std::string& path, const std::string& token, const std::string& body) {
    std::string out = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty()) out += "Authorization: Bearer " + token + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

// The retryAfter key is sent only when the fault has one. False means the server could not be
// reached or answered with something other than 200.
bool injectFault(std::uint16_t port, const InjectedFault& fault) {
    nlohmann::json body{{"operation", fault.operation}, {"code", fault.code}, {"count", fault.count}};
    if (fault.retryAfter) body["retryAfter"] = *fault.retryAfter;
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Post("/_test/faults", body.dump(), "application/json");
    return answer && answer->status == 200;
}

std::optional<int> pendingFaultCount(std::uint16_t port) {
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Post("/_test/pending-faults", "{}", "application/json");
    if (!answer || answer->status != 200) return std::nullopt;
    // With exceptions off, malformed JSON parses to a discarded value, which fails the is_object
    // test below.
    const auto j = nlohmann::json::parse(answer->body, nullptr, /*allow_exceptions=*/false);
    // The order of the tests matters: operator[] on a const object requires the key to exist, so
    // contains must come first.
    if (!j.is_object() || !j.contains("count") || !j["count"].is_number_integer()) return std::nullopt;
    return j["count"].get<int>();
}

}  // namespace outside::nimbra::testing
