// Helpers of the files that are replaced atomically (write a temporary file, sync it, rename
// it over the old one): the directory a rename happens in, and making the rename durable.
#pragma once

#include <string>

// The directory part of `path` ("." when it has none, "/" for a file in the root).
std::string DirectoryOf(const std::string& path);

// Syncs `directory`, so that a rename done in it survives a crash. A directory that cannot
// be opened is left alone (the file itself is already synced) and counts as done; a failed
// sync returns false.
bool SyncDirectory(const std::string& directory);
