#pragma once
// Writing a file so that a crash or power cut at any instant leaves either the
// old or the new content in place, never a mixture.
#include <QString>

#include <cstddef>

namespace andon {

// Writes data to path.tmp, flushes it to the disk, renames it over path and
// syncs the folder. Returns false (and leaves path untouched) on any failure.
bool writeFileAtomically(const QString& path, const void* data, std::size_t size);

} // namespace andon
