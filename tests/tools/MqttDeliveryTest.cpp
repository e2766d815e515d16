// Histories delivered through a real MQTT broker (Mosquitto, started here on 127.0.0.1 with
// its own configuration and persistence in the test's folder): klt-capture --watch --mqtt
// receiving from klt-sim publishes, klt-collect files.
#include "common/SimulatorProcess.h"
#include "common/TempFolder.h"
#include "core/io/Sha256.h"
#include "core/net/Broker.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using simulator_process::Simulator;
using Clock = std::chrono::steady_clock;

const std::string SAMPLE = KLT_SOURCE_DIR "/samples/operation-history.prn";

bool WaitFor(const std::function<bool()>& done,
             std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A program of the build as a child process; standard error goes into a file.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::string& errors) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(err, STDERR_FILENO);
            ::dup2(err, STDOUT_FILENO);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Ends it with SIGTERM; its exit status, -1 when it did not end by itself in time.
    int Terminate() {
        ::kill(m_pid, SIGTERM);
        return Wait();
    }
    // Its exit status once it ends, -1 when it does not in time (or dies by a signal).
    int Wait() {
        int status = -1;
        WaitFor([&] {
            int raw = 0;
            if (::waitpid(m_pid, &raw, WNOHANG) != m_pid) {
                return false;
            }
            m_exited = true;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        });
        return status;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
};

// Mosquitto on a free port of 127.0.0.1, keeping its sessions and queued messages in folder
// across a stop and a start.
class Broker {
public:
    explicit Broker(const fs::path& folder) : m_folder(folder) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
        ::close(probe);
        fs::create_directories(folder);
        std::ofstream((folder / "mosquitto.conf").string())
            << ("listener " + std::to_string(m_port) +
                " 127.0.0.1\nallow_anonymous true\npersistence true\n"
                // As root it would become the user "mosquitto", who cannot write here.
                "user " +
                ::getpwuid(::getuid())->pw_name +
                "\n"
                "persistence_location " +
                folder.string() + "/\nlog_dest stderr\n");
    }
    ~Broker() { Stop(); }

    bool Start() {
        m_process = std::make_unique<Child>(
            MOSQUITTO, std::vector<std::string>{"-c", (m_folder / "mosquitto.conf").string()},
            (m_folder / "broker.log").string());
        return WaitFor([this] { return Accepts(); }, std::chrono::seconds(10));
    }
    // Stopped as a service is: it saves what it holds first.
    void Stop() {
        if (m_process) {
            m_process->Terminate();
            m_process.reset();
        }
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port) + "/plant"; }
    int Port() const { return m_port; }

private:
    bool Accepts() const {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok =
            ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        return ok;
    }

    fs::path m_folder;
    int m_port = 0;
    std::unique_ptr<Child> m_process;
};

// Publishes one message with QoS 1 and waits for the broker's acknowledgement.
bool PublishOne(int port, const std::string& topic, const std::string& payload) {
    mosquitto* client = mosquitto_new(nullptr, true, nullptr);
    bool done = false;
    mosquitto_user_data_set(client, &done);
    mosquitto_publish_callback_set(
        client, [](mosquitto*, void* data, int) { *static_cast<bool*>(data) = true; });
    bool ok = mosquitto_connect(client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
    for (int i = 0; ok && !done && i < 500; ++i) {
        ok = mosquitto_loop(client, 20, 1) == MOSQ_ERR_SUCCESS;
    }
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    return ok && done;
}

std::string ManifestOf(const std::string& history) {
    return "{\"bytes\": " + std::to_string(history.size()) + ", \"sha256\": \"" +
           CSha256::Hex(history) + "\"}";
}

// A port's name as the capture's label: pts/3 gives pts-3.
std::string FileStemOfPort(std::string port) {
    std::replace(port.begin(), port.end(), '/', '-');
    return port;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class MqttDelivery : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        mosquitto_lib_init();
        m_broker = std::make_unique<Broker>(m_folder / "broker");
        ASSERT_TRUE(m_broker->Start()) << ReadFile(PathOf("broker/broker.log"));
        fs::create_directory(PathOf("out"));
        fs::create_directory(PathOf("collected"));
    }
    void TearDown() override {
        m_broker.reset();
        mosquitto_lib_cleanup();
        TempFolderTest::TearDown();
    }

    std::unique_ptr<Child> StartCollector() {
        return std::make_unique<Child>(KLT_COLLECT,
                                       std::vector<std::string>{"--client-id", "collector",
                                                                m_broker->Url(),
                                                                PathOf("collected")},
                                       PathOf("collect.err"));
    }
    std::unique_ptr<Child> StartCapture(const std::string& port) {
        return std::make_unique<Child>(
            KLT_CAPTURE,
            std::vector<std::string>{"--watch", PathOf("out"), "--mqtt", m_broker->Url(), port},
            PathOf("capture.err"));
    }

    // The histories in the watch folder, by name.
    std::map<std::string, std::string> Captured() const {
        std::map<std::string, std::string> histories;
        for (const auto& entry : fs::directory_iterator(m_folder / "out")) {
            const std::string name = entry.path().filename().string();
            if (name.front() != '.' && entry.path().extension() == ".txt") {
                histories[name] = ReadFile(entry.path().string());
            }
        }
        return histories;
    }
    std::string Spool() const { return ReadFile(PathOf("out/.klt-mqtt-spool")); }
    // Everything handed to the publisher is acknowledged (the spool is written once a
    // history is handed over, so a missing spool means nothing was yet).
    bool Delivered() const {
        return fs::exists(m_folder / "out/.klt-mqtt-spool") && Spool().empty();
    }

    // Every captured history reaches the collector's folder byte-exact, filed once. Its
    // manifest comes from the capture when it writes one, else from the test here (the
    // collector files a history only beside a manifest that matches).
    void ExpectAllCollected(const std::string& label) {
        std::map<std::string, std::string> captured = Captured();
        ASSERT_FALSE(captured.empty());
        for (const auto& [name, bytes] : captured) {
            const std::string stem = name.substr(0, name.size() - 4);
            if (!fs::exists(m_folder / "out" / (stem + ".json"))) {
                ASSERT_TRUE(PublishOne(
                    m_broker->Port(),
                    kltnet::TopicOf("plant", label, kltnet::TopicKind::Manifest, stem + ".json"),
                    ManifestOf(bytes)));
            }
        }
        // The collector files a history, then says so: wait for both, or the log may lag.
        const fs::path folder = m_folder / "collected" / label;
        EXPECT_TRUE(WaitFor([&] {
            const std::string log = ReadFile(PathOf("collect.err"));
            return std::all_of(captured.begin(), captured.end(), [&](const auto& entry) {
                return ReadFile((folder / entry.first).string()) == entry.second &&
                       Count(log, "filed " + label + "/" + entry.first + " ") > 0;
            });
        })) << ReadFile(PathOf("collect.err"))
            << ReadFile(PathOf("capture.err")) << Tree() << ReadFile(PathOf("broker/broker.log"));
        const std::string log = ReadFile(PathOf("collect.err"));
        for (const auto& [name, bytes] : captured) {
            EXPECT_EQ(Count(log, "filed " + label + "/" + name + " "), 1u) << name << "\n" << log;
            EXPECT_TRUE(fs::exists(folder / (name.substr(0, name.size() - 4) + ".json")));
        }
    }

    std::string Tree() const {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder)) {
            text += entry.path().string() + "\n";
        }
        return text;
    }
    std::unique_ptr<Broker> m_broker;
};

// The MQTT options as the programs take them (the URL's own rules are the core's).
TEST_F(MqttDelivery, WrongUsageExitsWithTwo) {
    const std::string url = m_broker->Url();
    const std::string out = PathOf("out");
    const std::vector<std::vector<std::string>> capture = {
        {"--mqtt", url, "ttyS0"},                                        // without --watch
        {"--watch", out, "--mqtt", "http://127.0.0.1/plant", "ttyS0"},   // a URL refused
        {"--watch", out, "--mqtt", url, "--mqtt-ca", "ca.pem", "ttyS0"}, // a CA without TLS
        {"--watch", out, "--mqtt-password-file", "pw", "ttyS0"},         // no URL
        {"--watch", out, "ttyS0", "--mqtt"},                             // no value
    };
    const std::vector<std::vector<std::string>> collect = {
        {},
        {url},
        {url, out, "more"},
        {"mqtt://127.0.0.1/", out},
        {"--bogus", url, out},
        {"--mqtt-ca", "ca.pem", url, out},
    };
    for (const auto& [program, cases] : {std::pair{std::string(KLT_CAPTURE), capture},
                                         std::pair{std::string(KLT_COLLECT), collect}}) {
        for (const auto& arguments : cases) {
            fs::remove(PathOf("usage.err"));
            Child child(program, arguments, PathOf("usage.err"));
            EXPECT_EQ(child.Wait(), 2) << program << testing::PrintToString(arguments);
            EXPECT_NE(ReadFile(PathOf("usage.err")).find("--help'"), std::string::npos)
                << ReadFile(PathOf("usage.err"));
        }
    }
}

// The collector alone: a history and its manifest in either order, delivered twice, and a
// manifest that does not match.
TEST_F(MqttDelivery, CollectorFilesMatchingPairsOnceAndRefusesAMismatch) {
    const std::unique_ptr<Child> collector = StartCollector();
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(PathOf("collect.err")).find("connected") != std::string::npos; }));
    // Shift-JIS bytes, CR LF and a NUL: delivered as they are.
    const std::string history = std::string("****\r\n\x83\x7d\x83\x56\x83\x93\r\n\0end\r\n", 21);
    const auto topic = [](kltnet::TopicKind kind, const std::string& file) {
        return kltnet::TopicOf("plant", "m1", kind, file);
    };
    using kltnet::TopicKind;
    const int port = m_broker->Port();
    // Manifest first, then the history, then both again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PublishOne(port, topic(TopicKind::Manifest, "a.json"), ManifestOf(history)));
        ASSERT_TRUE(PublishOne(port, topic(TopicKind::History, "a.txt"), history));
    }
    // History first.
    ASSERT_TRUE(PublishOne(port, topic(TopicKind::History, "b.txt"), history + "b"));
    ASSERT_TRUE(PublishOne(port, topic(TopicKind::Manifest, "b.json"), ManifestOf(history + "b")));
    // A manifest for other bytes.
    ASSERT_TRUE(PublishOne(port, topic(TopicKind::History, "c.txt"), history + "c"));
    ASSERT_TRUE(PublishOne(port, topic(TopicKind::Manifest, "c.json"), ManifestOf(history)));
    // A name that would leave the folder is not taken.
    ASSERT_TRUE(PublishOne(port, "plant/m1/history/..", history));

    const fs::path folder = m_folder / "collected" / "m1";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / "rejected" / "c.txt"); }))
        << ReadFile(PathOf("collect.err"));
    EXPECT_EQ(collector->Terminate(), 0);
    EXPECT_EQ(ReadFile((folder / "a.txt").string()), history);
    EXPECT_EQ(ReadFile((folder / "a.json").string()), ManifestOf(history));
    EXPECT_EQ(ReadFile((folder / "b.txt").string()), history + "b");
    EXPECT_FALSE(fs::exists(folder / "c.txt"));
    EXPECT_FALSE(fs::exists(folder / "c.json"));
    EXPECT_EQ(ReadFile((folder / "rejected" / "c.txt").string()), history + "c");
    const std::string log = ReadFile(PathOf("collect.err"));
    EXPECT_EQ(Count(log, "filed m1/a.txt "), 1u) << log;
    EXPECT_NE(log.find("m1/c.txt does not match its manifest"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(folder / ".incoming"));
    EXPECT_EQ(fs::directory_iterator(m_folder / "collected")->path().filename(), "m1");
}

// Captured histories reach the collector byte-exact, also those written while the broker
// was down and those left in the spool when the capture ended without a broker.
TEST_F(MqttDelivery, HistoriesArriveOnceAcrossABrokerRestartAndACaptureRestart) {
    const std::unique_ptr<Child> collector = StartCollector();
    Simulator simulator({"--rate", "2000", "--delay", "0.2", "--repeat", SAMPLE});
    const std::string port = simulator.PortName();
    ASSERT_FALSE(port.empty());
    std::unique_ptr<Child> capture = StartCapture(port);
    ASSERT_TRUE(WaitFor([&] { return Captured().size() >= 1 && Delivered(); }))
        << ReadFile(PathOf("capture.err"));

    // The broker goes away while histories arrive: they are written all the same, and wait.
    m_broker->Stop();
    const std::size_t before = Captured().size();
    ASSERT_TRUE(WaitFor([&] { return Captured().size() >= before + 1 && !Spool().empty(); }))
        << ReadFile(PathOf("capture.err"));
    // Back: the waiting histories go out.
    ASSERT_TRUE(m_broker->Start());
    ASSERT_TRUE(WaitFor([&] { return Captured().size() >= before + 2 && Delivered(); }))
        << ReadFile(PathOf("capture.err"));

    // Away again, and the capture ends meanwhile: the spool keeps what was not delivered
    // for the next start.
    m_broker->Stop();
    const std::size_t second = Captured().size();
    ASSERT_TRUE(WaitFor([&] { return Captured().size() >= second + 1; }));
    simulator.Terminate();
    EXPECT_EQ(capture->Terminate(), 0) << ReadFile(PathOf("capture.err"));
    ASSERT_FALSE(Spool().empty());
    ASSERT_TRUE(m_broker->Start());
    capture = StartCapture(port);
    ASSERT_TRUE(WaitFor([&] { return Spool().empty(); })) << ReadFile(PathOf("capture.err"));
    EXPECT_EQ(capture->Terminate(), 0);
    ExpectAllCollected(FileStemOfPort(port));
    EXPECT_EQ(collector->Terminate(), 0);
}

// The collector away for a while: what was published meanwhile waits at the broker for its
// session and is filed when it is back, nothing twice.
TEST_F(MqttDelivery, ACollectorRestartedMissesNothingAndDuplicatesNothing) {
    std::unique_ptr<Child> collector = StartCollector();
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFile(PathOf("collect.err")).find("connected") != std::string::npos; }));
    Simulator simulator({"--rate", "2000", "--delay", "0.2", "--repeat", SAMPLE});
    const std::string port = simulator.PortName();
    ASSERT_FALSE(port.empty());
    const std::unique_ptr<Child> capture = StartCapture(port);
    const std::string label = FileStemOfPort(port);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(m_folder / "collected" / label / ".incoming"); }))
        << ReadFile(PathOf("capture.err"));
    EXPECT_EQ(collector->Terminate(), 0);
    const std::size_t before = Captured().size();
    ASSERT_TRUE(WaitFor([&] { return Captured().size() >= before + 2; }));
    simulator.Terminate();
    ASSERT_TRUE(WaitFor([&] { return Spool().empty(); }));
    collector = StartCollector();
    ExpectAllCollected(label);
    EXPECT_EQ(capture->Terminate(), 0);
    EXPECT_EQ(collector->Terminate(), 0);
}

} // namespace
