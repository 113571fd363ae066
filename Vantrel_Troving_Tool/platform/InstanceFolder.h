#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace vtt {

// A folder under a root shared by every running instance of the
// application (one per desktop session, say), owned by the process that
// made it: "<root>/<uuid>" with an advisory lock (flock) held on
// "<root>/<uuid>.lock" for as long as the owner lives. The system drops the
// lock when the owner ends, however it ends, so whatever no running process
// owns can be told apart and removed without touching another instance's
// files.
class InstanceFolder {
public:
    // Makes a new folder (0700) under `root` and owns it while the object
    // lives; none when the root or the lock cannot be made, and none when
    // the root is not a real folder of this user with mode 0700 (a link to
    // one is not followed).
    static std::unique_ptr<InstanceFolder> claim(const QString &root);
    // This process's folder under `root`: claimed on the first call, the
    // same path for the rest of the process (claimed again once it has
    // gone). Where none can be made there (the root cannot be made, or a
    // sweep took it away meanwhile), one of the same kind under a new
    // private root that mkdtemp makes as "<fallbackPrefix>.XXXXXX", when a
    // prefix is given. Empty when neither can be made.
    static QString ofThisProcess(const QString &root, const QString &fallbackPrefix = {});
    // Removes, through `remove` (which must not follow links), every entry
    // directly under `root` that no running process owns: folders whose
    // lock nobody holds or that have none, their lock files, and anything
    // else. An abandoned folder is removed while its lock is held, so no
    // instance can take it up meanwhile. Owned folders are left alone.
    static void removeUnowned(const QString &root, const std::function<bool(const QString &path)> &remove);

    ~InstanceFolder(); // gives the folder up (it stays until removed)
    InstanceFolder(const InstanceFolder &) = delete;
    InstanceFolder &operator=(const InstanceFolder &) = delete;

    const QString &path() const { return m_path; }

private:
    InstanceFolder(QString path, int lockDescriptor) : m_path(std::move(path)), m_lock(lockDescriptor) {}
    QString m_path;
    int m_lock = -1;
};

} // namespace vtt
