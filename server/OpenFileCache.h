// OpenFileCache: the pictures' open descriptors, kept a short while so that a picture asked again
// costs no path resolution, no open and no stat. Keyed by the path relative to the images folder
// (already checked to be plain: no dot, empty or backslash segments). The folder is resolved once
// (setRoot, again on SIGHUP) and held open; each file is resolved to its canonical path once per
// entry and must lie inside it. A hit costs one lstat of the name, from the folder's descriptor:
// a file replaced, removed or turned into a link is opened and checked anew at once. Entries are
// dropped after kValidMs, and the oldest go when the cache is full. Thread-safe: the connection
// threads share it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace mirelo::server {

// An open picture file; closed when the last holder lets it go (a body still being sent keeps it).
class OpenFile {
public:
    OpenFile(int fd, qint64 size)
        : m_fd(fd)
        , m_size(size) {}
    ~OpenFile();
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    // Bytes from offset on, at most max: for the answers that cannot go with sendfile (TLS).
    QByteArray read(qint64 offset, qint64 max) const;

private:
    int m_fd;
    qint64 m_size;
};
using OpenFilePtr = std::shared_ptr<const OpenFile>;

class OpenFileCache {
public:
    static constexpr int kMaxEntries = 2048;
    static constexpr int kValidMs = 10000;
    static constexpr qint64 kMaxFileBytes = 64 << 20;

    // The images folder, resolved now; an empty canonical form (no such folder) serves nothing.
    void setRoot(const QString &folder);
    QString root() const;

    // The open file at that relative path, or null when it is missing, not a regular file, too
    // large, or resolves outside the folder.
    OpenFilePtr open(const QString &relative);
    void clear();

    struct Stats {
        qint64 hits = 0, misses = 0;
        int entries = 0;
    };
    Stats stats() const;

private:
    struct Entry {
        OpenFilePtr file;
        qint64 at = 0;       // ms on m_clock
        OpenFilePtr root;    // the folder it lies in, held open
        QByteArray relative; // the name it was opened by, inside the folder
        quint64 device = 0, inode = 0;
    };
    mutable std::mutex m_mutex;
    QString m_root;        // canonical, without a trailing slash; empty when there is none
    OpenFilePtr m_rootDir; // the folder's descriptor (O_PATH)
    QHash<QString, Entry> m_entries;
    QElapsedTimer m_clock;
    qint64 m_hits = 0, m_misses = 0;
};

} // namespace mirelo::server
