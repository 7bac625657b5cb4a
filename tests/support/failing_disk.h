#pragma once

// Disks that refuse: a file layer whose one step fails as a full disk (or a read-only folder) would,
// and a real limit on the size a file of this process may grow to.

#include "platform/checked_file.h"
#include "platform/platform.h"

#include <QByteArrayView>
#include <QString>

#include <csignal>
#include <sys/resource.h>

namespace kelvane_test {

// What the system says for a full disk.
inline FileFault noRoomAt(FileStep step) {
    return FileFault{step, true, QStringLiteral("No space left on device")};
}

// The bundle's file steps with `step` failing as `fault` says; a failing write first writes half of
// what it was given, as a disk that fills up mid-write does.
inline FileSteps stepsFailingAt(FileStep step, FileFault fault) {
    FileSteps steps;
    const FileSteps real;
    switch (step) {
    case FileStep::open:
        steps.open = [fault](QFile&, QIODevice::OpenMode, int) -> FileStepResult { return fault; };
        break;
    case FileStep::write:
        steps.write = [fault, real](QFile& file, QByteArrayView bytes) -> FileStepResult {
            if (const FileStepResult half = real.write(file, bytes.first(bytes.size() / 2)))
                return half;
            return fault;
        };
        break;
    case FileStep::flush:
        steps.flush = [fault](QFile&, Durability) -> FileStepResult { return fault; };
        break;
    case FileStep::rename:
        steps.rename = [fault](const QString&, const QString&) -> FileStepResult { return fault; };
        break;
    }
    return steps;
}

// For its lifetime no file of this process grows beyond `bytes`: a write past it fails with EFBIG
// (and SIGXFSZ, ignored meanwhile), a write across it is cut short there, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace kelvane_test
