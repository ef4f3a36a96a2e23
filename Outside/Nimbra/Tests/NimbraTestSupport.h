// Blocking wrappers around the asynchronous operations, a server fixture with two accounts,
// and a child-process helper for `nimbrad-test`. Tests only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::nimbra::testing {

struct SaveOutcome {
    std::vector<QSRecord> saved;
    std::map<std::string, Error> itemErrors;  // by record description
    std::map<std::string, Error> deletionErrors;  // by record identifier description
    std::optional<Error> error;
};
SaveOutcome save(QSDatabase& db, std::vector<QSRecord> records, std::vector<QSRecordID> deletions = {}, bool atomic = true,
                 QSRecordSavePolicy policy = QSRecordSavePolicy::IfServerRecordUnchanged);

struct ChangesOutcome {
    std::vector<QSRecord> records;
    std::vector<QSRecordID> deleted;
    std::optional<QSServerChangeToken> token;
    std::optional<Error> error;
    int pages = 0;
};
ChangesOutcome fetchChanges(QSDatabase& db, const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token = std::nullopt,
                            std::size_t limit = 0);

struct DatabaseChangesOutcome {
    std::vector<QSRecordZoneID> changed, deleted;
    std::optional<QSServerChangeToken> token;
    std::optional<Error> error;
};
DatabaseChangesOutcome fetchDatabaseChanges(QSDatabase& db, std::optional<QSServerChangeToken> token = std::nullopt);

std::optional<Error> createZone(QSDatabase& db, const std::string& zoneName);
std::optional<Error> deleteZone(QSDatabase& db, const std::string& zoneName);
std::optional<Error> subscribe(QSDatabase& db, const std::string& subscriptionID);

QSRecord makeRecord(const std::string& name, const std::string& zone, const std::string& title);

// A server on a fresh SQLite file with accounts "alice" (devices "phone" and "laptop") and
// "bob" (device "tablet"), each with a container "com.zantic.settings" over the in-process
// transport.
class InProcessFixture {
public:
    // `engine` is "sqlite" or "postgresql"; ok() is false when the engine cannot run here.
    explicit InProcessFixture(ServerLimits limits = {}, const std::string& engine = "sqlite");
    bool ok() const { return server != nullptr; }

    outside::testing::TemporaryDirectory home;
    // The server's store, for tests that look at its rows, and its description
    // ("sqlite:<file>" or "postgresql:<conninfo>").
    std::shared_ptr<NimbraStorage> storage;
    std::string storageDescription;
    std::shared_ptr<NimbraServer> server;
    std::map<std::string, std::string> tokens;  // "alice/phone" -> token
    std::shared_ptr<QSContainer> container(const std::string& device, QSContainerOptions options = {});
};

// A throwaway PostgreSQL cluster for the whole test program: initdb and pg_ctl as an
// unprivileged user, listening only on a Unix socket in a temporary directory; stopped and
// removed at exit. When it cannot run here, `unavailableReason()` says why.
class PostgresCluster {
public:
    static PostgresCluster& shared();
    ~PostgresCluster();
    bool available() const { return running_; }
    const std::string& unavailableReason() const { return reason_; }
    // A fresh, empty database and the conninfo that reaches it.
    std::optional<std::string> createDatabase();
    void stop();

private:
    PostgresCluster();
    std::filesystem::path dir_;
    // Set when the cluster belongs to the test run rather than to this program.
    std::filesystem::path sharedDir_;
    bool running_ = false;
    std::string reason_;
    int databases_ = 0;
};

// The storage description ("sqlite:<file>" or "postgresql:<conninfo>") of a fresh store of
// `engine`, or nothing when that engine cannot run here.
std::optional<std::string> freshStorage(const std::string& engine, const std::filesystem::path& directory);

// Every row a PostgreSQL store holds, as text (a row a line, in PostgreSQL's own text form:
// byte values as "\x" and hexadecimal), for tests that look for what must not be there in
// the clear; nothing when it cannot be read.
std::optional<std::string> postgresRowsAsText(const std::string& conninfo);

// `nimbrad-test serve` on a SQLite file or PostgreSQL conninfo, as a child process; killed
// (SIGTERM, then SIGKILL) when the object goes away.
class NimbradProcess {
public:
    // `openFileLimit`, when given, is the process's limit of open descriptors (soft and hard).
    explicit NimbradProcess(std::string storage, std::vector<std::string> extra = {}, std::string program = "nimbrad-test",
                            std::optional<unsigned> openFileLimit = std::nullopt);
    ~NimbradProcess();
    NimbradProcess(const NimbradProcess&) = delete;
    NimbradProcess& operator=(const NimbradProcess&) = delete;

    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The push listener's port, which the server names after the HTTP port.
    std::uint16_t pushPort() const { return pushPort_; }
    void kill(int signal);

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t pushPort_ = 0;
};

// The fault switch of the test server on 127.0.0.1:`port`: the next `fault.count` requests of
// `fault.operation` fail with its error. False when the server did not take it.
bool injectFault(std::uint16_t port, const InjectedFault& fault);
// How many injected failures the test server on `port` has not used yet; nothing when it
// cannot tell.
std::optional<int> pendingFaultCount(std::uint16_t port);

// A blocking TCP socket connected to 127.0.0.1:`port`; -1 when it cannot connect.
int connectToLoopback(std::uint16_t port);

// A raw TCP connection to 127.0.0.1:`port`, for requests the client library never sends.
// Every wait is bounded.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    struct Answer {
        int status = 0;
        std::string head;  // status line and headers
        std::string body;
    };
    // One answer (its head and Content-Length bytes of body); nothing when the server closes
    // first or `wait` passes.
    std::optional<Answer> readAnswer(std::chrono::milliseconds wait);
    // Whether the server closes the connection within `wait` (what comes meanwhile is dropped).
    bool closedWithin(std::chrono::milliseconds wait);

private:
    int fd_ = -1;
    std::string in_;
};

// "POST <path> HTTP/1.1" with the device token (when not empty) and `body`.
std::string postRequest(const std::string& path, const std::string& token, const std::string& body);

// Runs `nimbrad-test <arguments>` to its end and returns its standard output (trimmed).
std::optional<std::string> runNimbrad(const std::vector<std::string>& arguments);
std::filesystem::path programPath(const std::string& program = "nimbrad-test");

}  // namespace outside::nimbra::testing
