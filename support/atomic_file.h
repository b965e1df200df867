#pragma once
// Writing a file so that a crash or power cut at any instant leaves either the
// old or the new content in place, never a mixture.
#include <QString>

#include <cstddef>
#include <functional>

namespace andon {

// The steps of an atomic write, in the order that makes it survive a power
// cut: the data must be on the disk before the rename, the rename on the disk
// before the write counts as done.
enum class AtomicWriteStep { WriteTemporary, SyncTemporary, Rename, SyncFolder };
using AtomicWriteObserver = std::function<void(AtomicWriteStep, const QString& file)>;
// Flushes an open file or folder (its descriptor) to the disk; true when done.
using FileSync = std::function<bool(int fd)>;

// Writes data to path.tmp, flushes it to the disk, renames it over path and
// syncs the folder. Returns false (and leaves path untouched) on any failure;
// `error`, when given, then says which step failed and the system's reason.
// `observer` (tests) hears of each step once it has succeeded. `sync` (tests)
// replaces the system's flush, so a test sees what is flushed and when; it
// must flush for real (or fail) like syncFile.
bool writeFileAtomically(const QString& path, const void* data, std::size_t size,
                         const AtomicWriteObserver& observer = {}, QString* error = nullptr, const FileSync& sync = {});
// The system's flush of a descriptor to the disk (fsync).
bool syncFile(int fd);

} // namespace andon
