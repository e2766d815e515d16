// Linked into every test program: the program runs with a temporary folder of its own, made
// before anything else and removed with everything in it when the program ends. It becomes
// TMPDIR (the tests' temporary files and folders) and XDG_RUNTIME_DIR (the simulators' port
// registry, Qt's runtime folder and the single-instance lock), for the program and what it
// starts, so that a run leaves nothing behind in /tmp and parallel tests do not meet there.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

class PrivateTempFolder {
public:
    PrivateTempFolder() {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "klt-test-run-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_path = pattern;
        m_owner = ::getpid();
        ::setenv("TMPDIR", m_path.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }

    ~PrivateTempFolder() {
        // A forked child that ends through exit() must not take the folder with it.
        if (!m_path.empty() && ::getpid() == m_owner) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }

    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

private:
    std::string m_path;
    pid_t m_owner = -1;
};

const PrivateTempFolder g_folder;

} // namespace
