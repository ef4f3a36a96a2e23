// The browser's end of native messages with the real relay program, without the engine: the
// host manifest of an app that contains a running extension, a message that the relay hands to
// the browser and the app's application extension answers, and the controller's errors as the
// relay ends with them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Hosts/Browser/BrowserNativeMessaging.h"
#include "Hosts/Browser/NativeMessagingFrames.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

using namespace std::chrono_literals;
using lumora::browser::BrowserNativeMessaging;

namespace {

// The 32 letters from a to p are the form of a Chromium extension identifier. They have to equal
// the identifier a test gives to runKettle, and the closing slash is part of the origin that the
// manifest is compared with.
constexpr const char* kRelayTestOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

// The stream is a temporary, closed at the end of its statement, so the text is complete on disk
// before the file is made executable. Missing parent folders are created, and an existing file is
// overwritten.
void writeNativeTestFile(const std::filesystem::path& path, const std::string& text, bool program = false) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (program) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The relay program as the engine starts it: its standard input, output and error are ours.
struct NativeRelayProcess {
    pid_t pid = -1;
    // -1 stands for a closed descriptor. A test that closes one early has to put -1 here, as the
    // destructor closes whatever is not negative.
    int input = -1, output = -1, errors = -1;
    // Empty until the process has been reaped; then its exit code, or -1 when a signal ended it.
    std::optional<int> status;

    explicit NativeRelayProcess(const std::string& origin) {
        NativeRelayProcess& relay = *this;
        int in[2], out[2], err[2];
        // Close-on-exec keeps the test's own pipe ends out of the relay, while the copies dup2
        // makes on 0, 1 and 2 stay open. Without it the relay would hold the writing end of its
        // own input and never see that input end.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        // Worked out before the fork, so the child has nothing left to do but system calls. The
        // child inherits the environment as it is at that moment, including the variable that
        // names the browser's socket. If the program cannot be started, the child exits with 127,
        // which no test here expects.
        const std::string program = BrowserNativeMessaging::relayBesideThisProgram().string();
        relay.pid = ::fork();
        if (relay.pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execl(program.c_str(), program.c_str(), origin.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The child's ends are closed on this side by now, so reading the output or the errors
        // comes to an end once the relay has exited.
        relay.input = in[1];
        relay.output = out[0];
        relay.errors = err[0];
    }
    // A copy would close the same descriptors and kill the same process a second time.
    NativeRelayProcess(const NativeRelayProcess&) = delete;
    NativeRelayProcess& operator=(const NativeRelayProcess&) = delete;
    // Asks without blocking, so it can serve as a wait condition. Once the status is known waitpid
    // is not called again, since the process number may then belong to another process.
    bool ended() {
        int wait = 0;
        if (!status && ::waitpid(pid, &wait, WNOHANG) == pid) status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        return status.has_value();
    }
    // Also true when the relay has closed its output without writing, because poll reports the
    // hang-up; the frame read afterwards tells the two apart.
    bool hasOutput() const {
        pollfd p{output, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // A single read of at most 4096 bytes. It waits until the relay writes or closes its standard
    // error, and what it returns is gone from the pipe.
    std::string errorText() const {
        std::string text(4096, '\0');
        const auto got = ::read(errors, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    }
    ~NativeRelayProcess() {
        // A relay that is still running when a test ends early is killed and then waited for, so
        // no process outlives its test.
        for (int fd : {input, output, errors})
            if (fd >= 0) ::close(fd);
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct BrowserNativeMessagingFixture : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // Optional because it is created in the constructor's body, after the app's files have been
    // written to the folder it is given.
    std::optional<ExtensionsTestSystem> system;
    FakeEngineDefaultStore engineStore{dir / "store"};
    // The profile's controller, and the browser's end of native messages over it.
    std::shared_ptr<KRTWebExtensionsController> controller;
    // Stays null when starting failed, which is why the tests assert it first. Declared after the
    // controller, it is released before it.
    std::shared_ptr<BrowserNativeMessaging> messaging;

    BrowserNativeMessagingFixture() {
        // An installed app whose application extension answers with what it was asked.
        writeNativeTestFile(dir / "apps" / "kettle-web" / "manifest.json",
                            R"({"manifest_version": 3, "name": "Kettle Helper", "version": "1", "permissions": ["nativeMessaging"]})");
        // The extension's side of the exchange: on descriptor 3 it reads a 4-byte length in the
        // machine's byte order, then that many bytes of JSON, and answers in the same form. Asked
        // "tea", it returns "hot tea", which shows that the message itself arrived and not just
        // some request.
        writeNativeTestFile(dir / "apps" / "answer.py", R"(#!/usr/bin/python3
import json, socket, struct
c = socket.socket(fileno=3)
n = struct.unpack("=I", c.recv(4))[0]
t = b""
while len(t) < n: t += c.recv(65536)
asked = json.loads(t)["inputItems"][0]["userInfo"]["message"]["ask"]
a = json.dumps({"extensionRequest": "completed", "items": [{"userInfo": {"message": {"answer": "hot " + asked}}}]}).encode()
c.send(struct.pack("=I", len(a)))
c.send(a)
)",
                            true);
        // Ties the parts together: "executable" is the full path of the script above, and
        // "kettle-web" is the folder beside this file that holds the extension's manifest. The
        // bundle identifier's capitals and hyphen give the host name something to convert.
        writeNativeTestFile(dir / "apps" / "kettle.json", R"({"bundleIdentifier": "com.example.Kettle-Notes", "teamIdentifier": "KT1",
            "localizedName": "Kettle Notes", "extensions": [{"bundleIdentifier": "com.example.Kettle-Notes.Web",
            "extensionPoint": "com.zantic.Lumora.web-extension", "executable": ")" +
                                                                 (dir / "apps" / "answer.py").string() + R"(",
            "attributes": {"WebExtensionResources": "kettle-web"}}]})");
        system.emplace(dir.path());
        controller = KRTWebExtensionsController::make(defaultProfileServerID(), nullptr);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        // A constructor cannot use ASSERT, so a failed start is recorded here and leaves messaging
        // null.
        auto started = BrowserNativeMessaging::start(controller, dir.path(), dir / "manifests", BrowserNativeMessaging::relayBesideThisProgram());
        EXPECT_TRUE(started) << (started ? "" : started.error().debugDescription());
        if (started) messaging = *started;
    }

    // The app's extension runs in the engine as `engineIdentifier`.
    std::shared_ptr<KRTWebExtensionData> runKettle(const std::string& engineIdentifier) {
        // Null when the controller did not find the app's extension, which the calling test
        // asserts against.
        auto data = controller->webExtensionForBundleIdentifier("com.example.Kettle-Notes.Web");
        if (!data) return nullptr;
        controller->loadExtension(data->extension());
        controller->setExtensionIsEnabled(data->extension(), true);
        scheduler.runUntilIdle();
        // No engine runs here to assign an identifier, so it is set by hand once loading has
        // settled. The origin that the manifest allows is built from it.
        data->wevcoreContext()->setLoadedIdentifier(engineIdentifier);
        return data;
    }

};

TEST_F(BrowserNativeMessagingFixture, TheAppsHostAllowsItsRunningExtensionAndItsAnswerComesBackThroughTheRelay) {
    ASSERT_TRUE(messaging);
    ASSERT_TRUE(runKettle("abcdefghijklmnopabcdefghijklmnop"));
    ASSERT_TRUE(controller->isExtensionLoaded(controller->webExtensionForBundleIdentifier("com.example.Kettle-Notes.Web")->extension()));
    messaging->registerHosts();
    // The engine's host name is the app's bundle identifier in lower case, other characters "_".
    auto text = outside::readFile(dir / "manifests" / "com.example.kettle_notes.json", 1 << 16);
    ASSERT_TRUE(text);
    auto manifest = outside::json::decode(std::string(text->begin(), text->end()));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest->find("name")->asString(), "com.example.kettle_notes");
    EXPECT_EQ(*manifest->find("type")->asString(), "stdio");
    EXPECT_EQ(*manifest->find("path")->asString(), BrowserNativeMessaging::relayBesideThisProgram().string());
    // Exactly one origin: the whole array is compared, so an additional allowed extension would
    // fail too.
    EXPECT_EQ(*manifest->find("allowed_origins"), outside::Value(outside::Value::Array{outside::Value(kRelayTestOrigin)}));

    NativeRelayProcess relay(kRelayTestOrigin);
    ASSERT_TRUE(lumora::browser::writeNativeFrame(relay.input, R"({"ask":"tea"})"));
    // The scheduler has to keep running while the relay waits for its answer. Going straight to
    // the blocking read would stop this thread, and the scheduler with it.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return relay.hasOutput() || relay.ended(); }, 30s)) << relay.errorText();
    std::string reply;
    ASSERT_EQ(lumora::browser::readNativeFrame(relay.output, reply), lumora::browser::NativeFrameRead::Frame) << relay.errorText();
    EXPECT_EQ(outside::json::decode(reply).valueOr(outside::Value()), outside::Value(outside::Value::Dictionary{{"answer", outside::Value("hot tea")}}));
    // The engine closing its side ends the relay well.
    ::close(std::exchange(relay.input, -1));
    // The descriptor was exchanged for -1 as it was closed, so the destructor does not close it
    // again.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return relay.ended(); }, 30s));
    EXPECT_EQ(relay.status, 0);

    // An app with no running extension any more loses its host.
    controller->setExtensionIsEnabled(controller->webExtensionForBundleIdentifier("com.example.Kettle-Notes.Web")->extension(), false);
    // Disabling the extension takes effect through the scheduler, and the manifests are brought up
    // to date by the next registerHosts call.
    scheduler.runUntilIdle();
    messaging->registerHosts();
    EXPECT_FALSE(std::filesystem::exists(dir / "manifests" / "com.example.kettle_notes.json"));
}

// The controller's errors end the relay with the error on its standard error, which the engine
// tells the extension as its native host's exit.
TEST_F(BrowserNativeMessagingFixture, AnExtensionTheBrowserDoesNotRunEndsItsRelayWithTheUnknownContextError) {
    ASSERT_TRUE(messaging);
    // runKettle was not called, so the origin is well-formed but belongs to no extension the
    // controller has loaded.
    NativeRelayProcess relay(kRelayTestOrigin);
    ASSERT_TRUE(lumora::browser::writeNativeFrame(relay.input, R"({"ask":"tea"})"));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return relay.ended(); }, 30s));
    EXPECT_EQ(relay.status, 1);
    EXPECT_NE(relay.errorText().find("Code=3586"), std::string::npos);
}

TEST_F(BrowserNativeMessagingFixture, ARelayWithoutAnOriginOrABrowserEndsAtOnce) {
    ASSERT_TRUE(messaging);
    struct RelayCase {
        const char* origin;
        bool withSocket;
        const char* says;
    };
    // The first origin has the wrong scheme and the second has capitals in its identifier; both
    // fail although a browser is there. The third is well-formed and fails only for want of a
    // socket.
    for (const auto& c : std::vector<RelayCase>{{"https://example.com/", true, "started without an extension's origin"},
                                                {"chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP/", true, "started without an extension's origin"},
                                                {kRelayTestOrigin, false, "no browser to relay to"}}) {
        // Kept so that the variable can be put back after the relay has started; the cases that
        // follow need it.
        const std::string socket = messaging->socketPath().string();
        // The relay receives its environment when it is forked, so the variable need be absent
        // only while the relay is constructed.
        if (!c.withSocket) ::unsetenv(lumora::browser::kNativeMessagingSocketVariable);
        NativeRelayProcess relay(c.origin);
        ::setenv(lumora::browser::kNativeMessagingSocketVariable, socket.c_str(), 1);
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return relay.ended(); }, 30s)) << c.origin;
        EXPECT_EQ(relay.status, 1) << c.origin;
        EXPECT_NE(relay.errorText().find(c.says), std::string::npos) << c.origin;
    }
    // A connection that does not name an extension first is closed unanswered.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, messaging->socketPath().c_str());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Speaks to the browser's socket directly, without the relay's own check of the origin: the
    // opening frame names a web page, and a proper message follows it.
    ASSERT_TRUE(lumora::browser::writeNativeFrame(client, R"({"origin":"https://example.com/"})"));
    ASSERT_TRUE(lumora::browser::writeNativeFrame(client, R"({"ask":"tea"})"));
    std::string answer;
    // End, not a frame: the browser closed the connection without an answer or an error message.
    EXPECT_EQ(lumora::browser::readNativeFrame(client, answer), lumora::browser::NativeFrameRead::End);
    ::close(client);
}

}  // namespace
