/*
 * Deleters that let std::unique_ptr own libzip archives, open entries and sources, so each is
 * released once when its handle goes away.
 */
#pragma once
// Owning handles for libzip objects.

#include <memory>
#include <zip.h>

namespace ds::archive {

// zip_discard closes the archive without writing any pending changes.
struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileClose {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
struct ZipSourceFree {
    void operator()(zip_source_t* zs) const { zip_source_free(zs); }
};

using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

} // namespace ds::archive
