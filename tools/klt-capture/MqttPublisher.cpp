/*
 * Delivers written histories to an MQTT broker and keeps a spool file listing the names not yet
 * acknowledged, so delivery resumes after a restart. Publish only queues a name in m_new. The
 * worker thread in Work moves queued names into m_items, rewrites the spool, and sends whatever is
 * unsent while connected. Callbacks on the library's thread set m_connected and collect
 * acknowledged message ids in m_acked. All of this shared state is guarded by m_lock and signalled
 * through m_wake. An item leaves the spool once it is sent and all its message ids are
 * acknowledged. The destructor drains, stops the worker, publishes the offline status and tears
 * the client down.
 */
#include "MqttPublisher.h"

#include "HistoryOutput.h"
#include "Options.h"
#include "Progress.h"

#include "core/io/FileIO.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// QoS 1 means the broker acknowledges each message. Those acknowledgements reach OnPublish with
// the message id, and an item waits for them before it leaves the spool.
constexpr int QOS = 1;
constexpr int KEEPALIVE_S = 30;
// On the way out, messages on the wire get this long to be acknowledged; what is not stays
// in the spool for the next start.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// A whole regular file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::error_code& error) {
    // On a read error partway through, bytes keeps what was already appended and false is
    // returned.
    bool notAFile = false;
    const std::unique_ptr<kltio::CByteReader> in =
        kltio::OpenForReading(path, true, notAFile, error);
    if (!in) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        std::size_t received = 0;
        if (!in->Read(buffer, sizeof buffer, received, error)) {
            return false;
        }
        if (received == 0) {
            return true;
        }
        bytes.append(buffer, received);
    }
}

// Strips one trailing .txt: h1.txt gives h1. The name .txt alone is kept, because the name must be
// longer than the suffix.
std::string StemOf(const std::string& name) {
    const std::string suffix = ".txt";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name.substr(0, name.size() - suffix.size());
    }
    return name;
}

} // namespace

// The spool holds one history stem per line, in delivery order.
std::string MqttSpoolPath(const std::string& folder) {
    return folder + "/.klt-mqtt-spool";
}

CMqttPublisher::CMqttPublisher(const Settings& settings, Report report)
    : m_settings(settings), m_report(std::move(report)) {}

std::unique_ptr<CMqttPublisher> CMqttPublisher::Start(const Settings& settings, Report report,
                                                      std::string& problem) {
    // Paired with mosquitto_lib_cleanup in the destructor, which also runs when Start returns
    // nullptr and the unique_ptr drops the publisher.
    mosquitto_lib_init();
    std::unique_ptr<CMqttPublisher> publisher(new CMqttPublisher(settings, std::move(report)));
    CMqttPublisher& self = *publisher;
    // A persistent session: the broker keeps what it has not yet passed on to subscribers
    // of a session that is away, and this client's messages in flight survive a reconnect.
    self.m_client = mosquitto_new(settings.clientId.c_str(), false, &self);
    if (!self.m_client) {
        problem = "cannot create an MQTT client";
        return nullptr;
    }
    mosquitto_int_option(self.m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const kltnet::BrokerUrl& url = settings.url;
    int rc = MOSQ_ERR_SUCCESS;
    if (!url.user.empty()) {
        rc = mosquitto_username_pw_set(self.m_client, url.user.c_str(),
                                       url.hasPassword ? url.password.c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && url.tls) {
        // Without a CA file, the certificates in the system directory /etc/ssl/certs are used.
        rc = settings.caFile.empty() ? mosquitto_tls_set(self.m_client, nullptr, "/etc/ssl/certs",
                                                         nullptr, nullptr, nullptr)
                                     : mosquitto_tls_set(self.m_client, settings.caFile.c_str(),
                                                         nullptr, nullptr, nullptr, nullptr);
    }
    const std::string status =
        kltnet::TopicOf(url.prefix, settings.label, kltnet::TopicKind::Status);
    if (rc == MOSQ_ERR_SUCCESS) {
        // A retained will of "offline" (7 bytes), so subscribers see the capture as offline when
        // the connection breaks without a clean disconnect.
        rc = mosquitto_will_set(self.m_client, status.c_str(), 7, "offline", QOS, true);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        problem = mosquitto_strerror(rc);
        return nullptr;
    }
    // Reconnect attempts wait from 1 s, growing exponentially up to 30 s.
    mosquitto_reconnect_delay_set(self.m_client, 1, 30, true);
    // The callbacks run on the library's thread with the publisher as userdata. The client is
    // destroyed in the destructor before the publisher's members go.
    mosquitto_connect_callback_set(self.m_client, [](mosquitto*, void* me, int code) {
        static_cast<CMqttPublisher*>(me)->OnConnect(code);
    });
    mosquitto_disconnect_callback_set(self.m_client, [](mosquitto*, void* me, int) {
        static_cast<CMqttPublisher*>(me)->OnDisconnect();
    });
    mosquitto_publish_callback_set(self.m_client, [](mosquitto*, void* me, int mid) {
        static_cast<CMqttPublisher*>(me)->OnPublish(mid);
    });

    // What an earlier run left unacknowledged goes first, in its order.
    std::string spool;
    std::error_code error;
    // Splits on newlines. A last line without a newline still counts, and names IsSafeName rejects
    // are dropped. Each item starts unsent with no message ids, so it is read and sent again.
    if (ReadWholeFile(MqttSpoolPath(settings.folder), spool, error)) {
        std::size_t begin = 0;
        while (begin < spool.size()) {
            std::size_t end = spool.find('\n', begin);
            if (end == std::string::npos) {
                end = spool.size();
            }
            const std::string name = spool.substr(begin, end - begin);
            if (kltnet::IsSafeName(name)) {
                self.m_items.push_back(Item{name, {}, false});
            }
            begin = end + 1;
        }
    }
    if (!self.m_items.empty()) {
        self.m_report(std::to_string(self.m_items.size()) +
                      " histories from the spool are still to be delivered to the broker");
    }
    // Capturing self by reference is sound here because the publisher lives on the heap and the
    // unique_ptr only moves the pointer.
    self.m_worker = std::thread([&self] { self.Work(); });
    return publisher;
}

CMqttPublisher::~CMqttPublisher() {
    // A null client means Start failed before the client existed: there is no worker and nothing
    // to drain.
    if (!m_client) {
        mosquitto_lib_cleanup();
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    // Messages on the wire get a moment to be acknowledged.
    m_wake.wait_for(lock, DRAIN_TIME, [this] {
        return !m_connected || (m_new.empty() && (m_items.empty() || !m_items.front().sent));
    });
    m_stop = true;
    // m_stop ends the worker loop, and m_stopping keeps OnDisconnect from reporting a lost broker
    // during shutdown.
    m_stopping = true;
    lock.unlock();
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    lock.lock();
    // Read under the lock after the worker has stopped, so the count and the connection state
    // match what is left.
    const bool connected = m_connected;
    const std::size_t left = m_items.size();
    if (connected) {
        const std::string status =
            kltnet::TopicOf(m_settings.url.prefix, m_settings.label, kltnet::TopicKind::Status);
        int mid = 0;
        // The offline message's id is recorded so that OnPublish flags its acknowledgement in
        // m_statusAcked instead of adding it to m_acked.
        m_statusAcked = false;
        if (mosquitto_publish(m_client, &mid, status.c_str(), 7, "offline", QOS, true) ==
            MOSQ_ERR_SUCCESS) {
            m_statusMid = mid;
            m_wake.wait_for(lock, DRAIN_TIME, [this] { return m_statusAcked || !m_connected; });
        }
    }
    lock.unlock();
    mosquitto_disconnect(m_client);
    // Unconnected, the loop may be inside a connection attempt that takes long: it is cut.
    mosquitto_loop_stop(m_client, !connected);
    mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
    if (left != 0) {
        m_report(std::to_string(left) +
                 " histories not yet delivered to the broker stay in the spool for the next start");
    }
}

// The first argument is not used. Only the stem of the file-name part is queued, and the worker
// adds it to the spool on its next pass.
void CMqttPublisher::Publish(const std::string&, const std::string& name) {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_new.push_back(StemOf(kltio::FileNameOfPath(name)));
    }
    m_wake.notify_all();
}

std::size_t CMqttPublisher::Undelivered() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Counts queued names plus spool items, including items that are sent but not yet
    // acknowledged.
    return m_items.size() + m_new.size();
}

void CMqttPublisher::OnConnect(int rc) {
    // A non-zero code is a refused CONNACK. m_connected stays as it was, and the library keeps
    // reconnecting.
    if (rc != 0) {
        m_report(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    const std::string status =
        kltnet::TopicOf(m_settings.url.prefix, m_settings.label, kltnet::TopicKind::Status);
    // A retained "online" (6 bytes) replaces the will on the broker. Its message id is not kept.
    mosquitto_publish(m_client, nullptr, status.c_str(), 6, "online", QOS, true);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_connected = true;
    }
    m_report("connected to the broker " + m_settings.url.host + ":" +
             std::to_string(m_settings.url.port));
    m_wake.notify_all();
}

void CMqttPublisher::OnDisconnect() {
    bool was = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        was = m_connected;
        m_connected = false;
    }
    // Reports only a real loss: no report when the connection was never up, or when the destructor
    // is stopping.
    if (was && !m_stopping) {
        m_report("lost the broker; histories wait in the spool until it is back");
    }
    m_wake.notify_all();
}

void CMqttPublisher::OnPublish(int mid) {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Only the offline status sent by the destructor is matched here. Every other
        // acknowledgement goes to the worker through m_acked.
        if (mid == m_statusMid) {
            m_statusAcked = true;
        } else {
            m_acked.push_back(mid);
        }
    }
    m_wake.notify_all();
}

// Runs without m_lock held and replaces the whole spool through an atomic file. A failure is
// reported only when its text differs from the last one reported, and a success clears that
// record.
bool CMqttPublisher::WriteSpool(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += name + "\n";
    }
    std::error_code error;
    const std::string path = MqttSpoolPath(m_settings.folder);
    const std::unique_ptr<kltio::CAtomicFile> out =
        kltio::CAtomicFile::Create(path, error, kltio::FileAccess::Usual, kltio::LinkRule::Refuse);
    if (out && out->Write(text.data(), text.size(), error) && out->Commit(error)) {
        m_lastProblem.clear();
        return true;
    }
    const std::string problem = "cannot write the spool " + path + ": " + error.message();
    if (problem != m_lastProblem) {
        m_report(problem);
        m_lastProblem = problem;
    }
    return false;
}

void CMqttPublisher::Work() {
    const kltnet::BrokerUrl& url = m_settings.url;
    // The first connection is made here, on this thread, as a name lookup may take long;
    // after it, the library's own thread reconnects whenever the broker goes away.
    const int rc = mosquitto_connect_async(m_client, url.host.c_str(), static_cast<int>(url.port),
                                           KEEPALIVE_S);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_report(
            "the broker " + url.host + ":" + std::to_string(url.port) + " is not reachable (" +
            (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)) +
            "); trying again, histories wait in the spool");
    }
    mosquitto_loop_start(m_client);

    std::unique_lock<std::mutex> lock(m_lock);
    bool spoolChanged = false;
    // Each pass applies acknowledgements, takes in new names, drops finished items from the front,
    // and persists the spool before any sending.
    for (;;) {
        for (const int mid : m_acked) {
            for (Item& item : m_items) {
                // A message id is removed from every item holding it, since the item it belongs to
                // is not looked up.
                std::erase(item.mids, mid);
            }
        }
        m_acked.clear();
        for (const std::string& name : m_new) {
            m_items.push_back(Item{name, {}, false});
            spoolChanged = true;
        }
        m_new.clear();
        // Only finished items at the front are removed, which keeps the spool in order. For
        // example, with A sent and waiting on id 5, and B sent with no ids left, nothing is
        // removed until 5 is acknowledged; then A and B go together.
        while (!m_items.empty() && m_items.front().sent && m_items.front().mids.empty()) {
            m_items.pop_front();
            spoolChanged = true;
        }
        // The spool is written before sending, so a name is on disk before its message leaves. If
        // the write fails, spoolChanged stays set and the next pass writes again.
        if (spoolChanged) {
            std::vector<std::string> names;
            for (const Item& item : m_items) {
                names.push_back(item.name);
            }
            lock.unlock();
            spoolChanged = !WriteSpool(names);
            lock.lock();
            m_wake.notify_all();
            continue; // more may have come meanwhile
        }
        // After a refused message, sendFailed keeps unsent items from waking the wait. The retry
        // then comes with the 10 s timeout or another event.
        bool sendFailed = false;
        if (m_connected) {
            sendFailed = !SendUnsent();
            // Wake the owner, who may be waiting for the last acknowledgements.
            m_wake.notify_all();
        }
        if (m_stop) {
            break;
        }
        m_wake.wait_for(lock, std::chrono::seconds(10), [this, sendFailed] {
            // Only the last item is checked. SendUnsent marks items sent strictly in order, and
            // new names are appended, so the unsent items always form the tail.
            const bool unsent = !m_items.empty() && !m_items.back().sent;
            return m_stop || !m_acked.empty() || !m_new.empty() ||
                   (m_connected && unsent && !sendFailed);
        });
    }
}

// Called with m_lock held; only this thread changes the items. False when the library
// refused a message, which is tried again later.
bool CMqttPublisher::SendUnsent() {
    for (Item& item : m_items) {
        if (item.sent) {
            continue;
        }
        const std::string base = m_settings.folder + "/" + item.name;
        std::string history, manifest;
        std::error_code error;
        if (!ReadWholeFile(base + ".txt", history, error)) {
            m_report("cannot deliver " + item.name + ".txt: " + error.message());
            // Marked sent with no message ids, so the worker removes it from the front once the
            // items before it are done.
            item.sent = true; // nothing to wait for: it leaves the spool
            continue;
        }
        // The manifest is optional. A failed read, or a failed manifest publish, does not hold the
        // item back and is not retried.
        const bool hasManifest = ReadWholeFile(base + ".json", manifest, error);
        const std::string& prefix = m_settings.url.prefix;
        const std::string& label = m_settings.label;
        const std::string historyTopic =
            kltnet::TopicOf(prefix, label, kltnet::TopicKind::History, item.name + ".txt");
        const std::string manifestTopic =
            kltnet::TopicOf(prefix, label, kltnet::TopicKind::Manifest, item.name + ".json");
        int historyMid = 0;
        int manifestMid = 0;
        // Histories are sent at QoS 1 and are not retained.
        int rc = mosquitto_publish(m_client, &historyMid, historyTopic.c_str(),
                                   static_cast<int>(history.size()), history.data(), QOS, false);
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            m_report("cannot publish " + item.name + ".txt: " + mosquitto_strerror(rc));
            return false;
        }
        // Not connected any more: the library holds the message and sends it on reconnect.
        item.mids.push_back(historyMid);
        if (hasManifest) {
            rc = mosquitto_publish(m_client, &manifestMid, manifestTopic.c_str(),
                                   static_cast<int>(manifest.size()), manifest.data(), QOS, false);
            if (rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN) {
                item.mids.push_back(manifestMid);
            }
        }
        // Marking happens only after the history publish is accepted. The early return above
        // leaves this item and every later one unsent, in order.
        item.sent = true;
    }
    return true;
}

std::unique_ptr<CMqttPublisher> StartCapturePublisher(const CaptureOptions& options,
                                                      const std::string& label,
                                                      std::string& problem) {
    std::optional<kltnet::BrokerUrl> url = kltnet::ParseBrokerUrl(options.mqttUrl, problem);
    if (!url) {
        return nullptr;
    }
    std::error_code error;
    if (!options.mqttPasswordFile.empty()) {
        std::string password;
        if (!ReadWholeFile(options.mqttPasswordFile, password, error)) {
            problem = QuotedName(options.mqttPasswordFile) + ": " + error.message();
            return nullptr;
        }
        // Only the first line of the password file counts: "secret\r\nx" gives "secret".
        url->password = password.substr(0, password.find_first_of("\r\n"));
        url->hasPassword = true;
    }
    CMqttPublisher::Settings settings;
    settings.url = *url;
    settings.caFile = options.mqttCaFile;
    settings.label = label;
    settings.folder = options.watchFolder;
    std::string host;
    // Falls back to localhost when the hostname cannot be read or is empty. A trailing newline is
    // cut off.
    if (!ReadWholeFile("/proc/sys/kernel/hostname", host, error) || host.empty()) {
        host = "localhost";
    }
    host = host.substr(0, host.find('\n'));
    // The client id must stay the same across runs for the persistent session to carry over. With
    // host h1 and label ttyS0, it is klt-capture-h1-ttyS0.
    settings.clientId = "klt-capture-" + host + "-" + settings.label;
    const std::string port = QuotedName(options.port);
    return CMqttPublisher::Start(
        settings,
        [port](const std::string& text) {
            // A whole line in one call, so it never mixes with the capture's own lines.
            std::fprintf(stderr, "klt-capture: %s: %s\n", port.c_str(), text.c_str());
        },
        problem);
}
