#include "OpenFileCache.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo::server {

OpenFile::~OpenFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray OpenFile::read(qint64 offset, qint64 max) const {
    const qint64 wanted = std::clamp<qint64>(std::min(max, m_size - offset), 0, m_size);
    QByteArray out(wanted, Qt::Uninitialized);
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(m_fd, out.data() + done, size_t(wanted - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out.truncate(done);
    return out;
}

void OpenFileCache::setRoot(const QString &folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The folder held open: a hit looks its file up from there, not from the top of the tree.
    const int dirFd = canonical.isEmpty() ? -1
                                          : ::open(QFile::encodeName(canonical).constData(),
                                                   O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::lock_guard lock(m_mutex);
    m_root = dirFd >= 0 && QFileInfo(canonical).isDir() ? canonical : QString();
    m_rootDir = dirFd >= 0 ? std::make_shared<const OpenFile>(dirFd, 0) : OpenFilePtr();
    m_entries.clear();
    if (!m_clock.isValid())
        m_clock.start();
}

QString OpenFileCache::root() const {
    std::lock_guard lock(m_mutex);
    return m_root;
}

void OpenFileCache::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

OpenFileCache::Stats OpenFileCache::stats() const {
    std::lock_guard lock(m_mutex);
    return {m_hits, m_misses, int(m_entries.size())};
}

OpenFilePtr OpenFileCache::open(const QString &relative) {
    QString root;
    Entry known;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(relative);
        if (it != m_entries.cend() && m_clock.elapsed() - it->at < kValidMs)
            known = *it;
        root = m_root;
    }
    if (root.isEmpty())
        return {};
    if (known.file) {
        // Still the same file at that name (no link or other file put in its place): one lstat,
        // from the folder's descriptor, without the resolution of the whole path.
        struct stat st {};
        if (::fstatat(known.root->fd(), known.relative.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_ino == known.inode && st.st_dev == known.device &&
            st.st_size == known.file->size()) {
            std::lock_guard lock(m_mutex);
            ++m_hits;
            return known.file;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        ++m_misses;
    }
    // The canonical form of the file (symbolic links followed) must lie inside the folder.
    const QByteArray path = QFile::encodeName(root + u'/' + relative);
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return {};
    const QByteArray rootBytes = QFile::encodeName(root) + '/';
    if (!QByteArrayView(resolved).startsWith(rootBytes))
        return {};
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return {};
    }
    auto file = std::make_shared<const OpenFile>(fd, qint64(st.st_size));
    // What the name must still be for a hit: the file itself, not a link to it.
    struct stat named {};
    if (::lstat(path.constData(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev)
        return file; // served once, never kept

    std::lock_guard lock(m_mutex);
    if (m_root != root || !m_rootDir) // the folder was resolved anew meanwhile
        return file;
    if (m_entries.size() >= kMaxEntries) {
        // Full: the expired entries go, else the oldest quarter.
        const qint64 now = m_clock.elapsed();
        m_entries.removeIf([&](const auto &it) { return now - it.value().at >= kValidMs; });
        if (m_entries.size() >= kMaxEntries) {
            QList<qint64> ages;
            for (const Entry &e : std::as_const(m_entries))
                ages.append(e.at);
            std::nth_element(ages.begin(), ages.begin() + ages.size() / 4, ages.end());
            const qint64 cut = ages.at(ages.size() / 4);
            m_entries.removeIf([&](const auto &it) { return it.value().at <= cut; });
        }
    }
    m_entries.insert(relative, Entry{file, m_clock.elapsed(), m_rootDir, QFile::encodeName(relative),
                                     named.st_dev, named.st_ino});
    return file;
}

} // namespace mirelo::server
