// One owner for every kind of C handle: `handle<T, Release>` holds a T* and
// calls `Release` (the object's free, unref or cleanup function) on it once
// when it goes. Move-only; a null handle releases nothing.
//
//     base::handle<CURL, curl_easy_cleanup> easy(curl_easy_init());
//     base::handle<GHashTable, g_hash_table_unref> table(g_hash_table_new(...));
#pragma once

#include <memory>

namespace base {

// The deleter of every handle: calls `Release` on the pointer.
template <auto Release>
struct release_with {
    template <class T>
    void operator()(T* p) const noexcept {
        Release(p);
    }
};

template <class T, auto Release>
using handle = std::unique_ptr<T, release_with<Release>>;

}  // namespace base
