#include "core/io/FileIO.h"

namespace kltio {
namespace {

// Standard output is written as it goes; there is nothing to finish.
class CStandardOutput : public COutput {
public:
    CStandardOutput() : m_pOut(StandardOutput()) {}
    bool Write(const char* data, std::size_t size, std::error_code& error) override {
        return m_pOut->Write(data, size, error);
    }
    bool Commit(std::error_code& error) override {
        error.clear();
        return true;
    }

private:
    std::unique_ptr<CByteWriter> m_pOut;
};

// Whether path names the file that standard output already is.
bool IsStandardOutput(const std::string& path) {
    const FileIdentity output = StandardOutputIdentity();
    return output.known && IdentityOf(path) == output;
}

} // namespace

bool OutputIsInput(const CByteReader& in, const std::string& path) {
    const FileIdentity input = in.Identity();
    if (!input.regular) {
        return false;
    }
    return input == (path == "-" ? StandardOutputIdentity() : IdentityOf(path));
}

std::unique_ptr<COutput> OpenForWriting(const std::string& path, OtherNodes others, bool& notAFile,
                                        std::error_code& error) {
    notAFile = false;
    // Replacing the file that standard output is would destroy what it was opened to append
    // to; writing into it as standard output keeps it.
    if (others == OtherNodes::WriteInPlace && (path == "-" || IsStandardOutput(path))) {
        return std::make_unique<CStandardOutput>();
    }
    switch (ClassifyPath(path)) {
    case NodeKind::Missing:
    case NodeKind::Regular:
        return CAtomicFile::Create(path, error);
    case NodeKind::Directory:
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    case NodeKind::Device:
    case NodeKind::Other:
        break;
    }
    // A device, a FIFO or a socket: renaming a file over it would destroy the node.
    if (others == OtherNodes::Refuse) {
        notAFile = true;
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    return OpenInPlace(path, error);
}

} // namespace kltio
