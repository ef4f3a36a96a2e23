// The extraction service, in process and as a real sandboxed process started on demand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"
#include "Outside/Velloway/CSVImport/KRTSiftwellProtocol.h"
#include "Siftwell/KRTSiftwell.h"

namespace {

using outside::siftwell::KRTSiftwell;

class SiftwellTest : public ::testing::Test {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of its statement; the file
    // is complete on disk before its path is returned.
    std::filesystem::path writeFile(const std::string& name, const std::string& text) {
        auto path = dir_ / name;
        std::ofstream(path) << text;
        return path;
    }
    // EXPECT is used because ASSERT cannot return from a function with a result. If issuing fails,
    // the test goes on with a null value.
    outside::Value extension(const std::filesystem::path& path) {
        auto e = outside::ipc::SandboxExtension::issueForReading(path);
        EXPECT_TRUE(e.ok());
        return e.ok() ? *e : outside::Value();
    }
    // Takes ownership of `fd`: it is closed when the last copy of the value lets go of it, so
    // callers must not close it themselves.
    static outside::Value descriptor(int fd) { return outside::Value(std::make_shared<const outside::OwnedFd>(fd)); }

    outside::testing::TemporaryDirectory dir_;
};

TEST_F(SiftwellTest, AnswersFromTheDescriptorOnly) {
    auto good = writeFile("good.csv", "name,url,username,password\nA,https://a.com,u,p\nB,https://b.com,v,q\n");
    auto notPasswords = writeFile("other.csv", "city,country\nParis,France\n");
    // The quote opened in the second line is never closed, so the bytes can be read but not
    // parsed, which gives code 1.
    auto broken = writeFile("broken.csv", "name,url,username,password\n\"open");
    // The same good file as the first case, so the only thing that can cause a refusal is the
    // O_RDWR access mode.
    auto writable = descriptor(::open(good.c_str(), O_RDWR | O_CLOEXEC));
    // Opened read-only, so it passes the access mode check and reaches the one for a regular file.
    auto directory = descriptor(::open(dir_.path().c_str(), O_RDONLY | O_CLOEXEC));
    struct Case {
        const char* name;
        outside::Value extension;
        bool looksLike;
        // No value means that no error is expected; 0 is a refused descriptor and 1 a file that
        // could not be read or parsed. Both calls must give the same code.
        std::optional<std::int64_t> errorCode;
        // Compared only in rows where `looksLike` is true.
        std::size_t credentials;
    } cases[] = {
        {"passwords file", extension(good), true, std::nullopt, 2},
        {"other table", extension(notPasswords), false, std::nullopt, 0},
        {"damaged file", extension(broken), false, 1, 0},
        {"no extension", outside::Value("token-that-was-never-issued"), false, 0, 0},
        {"writable descriptor", writable, false, 0, 0},
        {"directory", directory, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::Value::Array looks, extracted;
        // Both calls use the same descriptor, so the second must still find the whole file after
        // the first has read it. The lambdas can capture locals by reference because in process
        // the reply runs before the call returns.
        KRTSiftwell::fetchLooksLikeVorerodidCSVFile("file:///x.csv", c.extension, [&](auto a) { looks = std::move(a); });
        KRTSiftwell::fetchExtractedCredentialsFromCSVFile("file:///x.csv", c.extension, [&](auto a) { extracted = std::move(a); });
        ASSERT_EQ(looks.size(), 2u);
        EXPECT_EQ(looks[0].asBool(), c.looksLike);
        if (looks[0].asBool().value_or(false)) {
            EXPECT_TRUE(looks[1].isNull()) << "never an error with a true answer";
        }
        if (c.errorCode) {
            ASSERT_TRUE(looks[1].asError());
            EXPECT_EQ(looks[1].asError()->code, *c.errorCode);
            ASSERT_TRUE(extracted[1].asError());
            EXPECT_EQ(extracted[1].asError()->code, *c.errorCode);
        } else if (c.looksLike) {
            ASSERT_TRUE(extracted[0].asArray());
            EXPECT_EQ(extracted[0].asArray()->size(), c.credentials);
        }
    }
}

// Calls archivedCredentials directly, without a CSV file, so that a password no archive can hold
// can be put between two good ones.
TEST(SiftwellArchives, ACredentialThatCannotBeArchivedFailsTheWholeReply) {
    auto credential = [](const char* password) {
        KRTPasswordImportedCredential::Fields fields;
        fields.url = "https://a.com";
        fields.username = "u";
        fields.password = password;
        return std::make_shared<KRTPasswordImportedCredential>(fields);
    };
    auto good = KRTSiftwell::archivedCredentials({credential("p"), credential("q")});
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 2u);
    // Unarchives the second element rather than the first: finding "q" there shows that the order
    // is kept as well as the content.
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTPasswordImportedCredential>(
        *(*good)[1].asData(), {KRTPasswordImportedCredential::className});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->fields().password, "q");

    // Text that is not UTF-8 cannot travel in an archive; the other two must not be answered alone.
    auto broken = KRTSiftwell::archivedCredentials({credential("p"), credential("\xFF"), credential("q")});
    // "p" comes before the bad password and archives well, yet its archive is dropped with the
    // rest and only the error comes back.
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is(outside::kKeyedArchiveErrorDomain, static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::Unencodable)));
}

// Ends a process and waits until it is gone. A pidfd becomes readable when its process exits, so
// this works even for a process that is not a child of the test, where waitpid would fail. If no
// pidfd can be opened, for instance because the process has already ended, nothing is signalled.
void stopProcess(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    ::kill(pid, SIGTERM);
    pollfd p{fd, POLLIN, 0};
    // poll answers 0 only when the ten seconds run out; then SIGTERM was not enough and SIGKILL
    // follows.
    if (::poll(&p, 1, 10000) == 0) ::kill(pid, SIGKILL);
    ::close(fd);
}

TEST_F(SiftwellTest, TheSandboxedServiceExtractsAFileHandedOver) {
    if (outside::ipc::Sandbox::landlockVersion() < 1) GTEST_SKIP() << "Landlock is not available";
    std::filesystem::create_directories(dir_ / "ipc");
    // Only the owner may enter the directory. It is created and named in the environment before
    // the connection is made.
    std::filesystem::permissions(dir_ / "ipc", std::filesystem::perms::owner_all);
    ::setenv("LUMORA_IPC_DIR", (dir_ / "ipc").c_str(), 1);
    // These headings differ from the first test's in wording, case and number, and the OTPAuth
    // field is left empty; the row must still count as one credential.
    auto file = writeFile("import.csv", "Title,Url,Username,Password,OTPAuth\nA,https://a.com,alice,p1,\n");

    auto connection = outside::ipc::Connection::makeForService(KRTSiftwellProtocol::serviceName);
    connection->setRemoteObjectInterface(KRTSiftwellProtocol::interface());
    connection->resume();
    // Makes one blocking call and returns its reply. A connection error is recorded as a failure
    // and leaves `reply` unset, so the caller gets an empty array and stops at its size check
    // before indexing into it.
    auto call = [&](const char* selector, outside::Value ext) {
        std::optional<outside::Value::Array> reply;
        connection->synchronousRemoteObjectProxyWithErrorHandler([&](const outside::Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call(selector, {outside::Value("file://" + file.string()), std::move(ext)},
                  [&](outside::Value::Array a) { reply = std::move(a); });
        return reply.value_or(outside::Value::Array{});
    };
    auto extracted = call(KRTSiftwellProtocol::fetchExtractedCredentialsFromCSVFile, extension(file));
    // Read after the first call, because the service is started on demand, and kept for
    // stopProcess, which runs once the connection has been invalidated.
    pid_t pid = connection->processIdentifier();
    ASSERT_EQ(extracted.size(), 2u);
    ASSERT_TRUE(extracted[0].asArray());
    ASSERT_EQ(extracted[0].asArray()->size(), 1u);
    auto credential = outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTPasswordImportedCredential>(
        *extracted[0].asArray()->at(0).asData(), {KRTPasswordImportedCredential::className});
    ASSERT_TRUE(credential.ok());
    EXPECT_EQ((*credential)->username(), "alice");

    // The same file without its descriptor cannot be read: the path alone gives nothing.
    auto refused = call(KRTSiftwellProtocol::fetchLooksLikeVorerodidCSVFile, outside::Value(file.string()));
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].asBool(), false);
    ASSERT_TRUE(refused[1].asError());
    EXPECT_EQ(refused[1].asError()->code, 0);
    connection->invalidate();
    stopProcess(pid);
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace
