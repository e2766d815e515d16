#pragma once

#include "core/net/Broker.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

// Delivers every history written into the watch folder to an MQTT broker: NAME.txt on
// PREFIX/LABEL/history/NAME.txt and, when it is there, NAME.json on
// PREFIX/LABEL/manifest/NAME.json, with QoS 1 on a persistent session, and a retained
// PREFIX/LABEL/status of "online" (and "offline", also as the last will).
//
// Store and forward: a history is remembered in the folder's spool (.klt-mqtt-spool, one
// NAME a line, replaced atomically) from the moment it is handed over until the broker has
// acknowledged all its messages, so what a broker that is down or unreachable has not taken
// is published after a reconnect or a restart, in order, and nothing acknowledged is
// published again. All of it runs on threads of its own: the capture never waits for the
// network or for the spool.
class CMqttPublisher {
public:
    struct Settings {
        kltnet::BrokerUrl url;
        std::string caFile; // mqtts: the certificate authorities to trust; empty: the system's
        std::string label;  // the topic level of this capture
        std::string folder; // the watch folder, where the histories and the spool are
        std::string clientId;
    };
    using Report = std::function<void(const std::string&)>;

    // Reads the spool and starts connecting; nothing when the library refuses the settings
    // (problem says why). A broker that cannot be reached is no failure: it is tried again.
    static std::unique_ptr<CMqttPublisher> Start(const Settings& settings, Report report,
                                                 std::string& problem);
    // Publishes "offline" when connected and ends the connection; what is not acknowledged
    // stays in the spool.
    ~CMqttPublisher();

    // A history is in place in folder: NAME, or NAME.txt. Returns at once.
    void Publish(const std::string& folder, const std::string& name);

    // Histories handed over (or left in the spool) that the broker has not acknowledged.
    std::size_t Undelivered() const;

private:
    explicit CMqttPublisher(const Settings& settings, Report report);
    struct Item {
        std::string name;      // NAME, without .txt
        std::vector<int> mids; // messages sent and not yet acknowledged
        bool sent = false;
    };
    void Work();
    bool SendUnsent();
    bool WriteSpool(const std::vector<std::string>& names);
    void OnConnect(int rc);
    void OnDisconnect();
    void OnPublish(int mid);

    Settings m_settings;
    Report m_report;
    mosquitto* m_client = nullptr;
    std::thread m_worker;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Item> m_items;       // in the order they were written
    std::vector<std::string> m_new; // handed over, not yet in the spool
    std::vector<int> m_acked;       // acknowledgements not yet taken up
    bool m_connected = false;
    bool m_stop = false;                 // the worker ends
    std::atomic<bool> m_stopping{false}; // the connection is being ended on purpose
    bool m_spoolChanged = false;
    int m_statusMid = -1;
    bool m_statusAcked = false;
    std::string m_lastProblem;
};

// The spool's path in a watch folder.
std::string MqttSpoolPath(const std::string& folder);

struct CaptureOptions;
// The publisher of klt-capture --watch DIR --mqtt URL: label as the file names have it, client id
// from the host's name and the label, the password from --mqtt-password-file when given.
std::unique_ptr<CMqttPublisher> StartCapturePublisher(const CaptureOptions& options,
                                                      const std::string& label,
                                                      std::string& problem);
