// The page commands are named in two places: the dispatcher's table and the
// command manifest (config/permissions/app.json), from which the access table
// is generated. A name only in the table can never pass the access check; a
// name only in the manifest passes it and is answered as not found. This
// compares the two at compile time, so that they cannot drift apart.
#pragma once

#include <span>
#include <string_view>

namespace quennet {

enum class CommandListMismatch {
    None,
    DuplicateInTable,           // a name twice in the dispatcher's table
    NotInManifest,              // a table name the manifest does not list
    NotInTable,                 // a manifest name neither handled nor declared unhandled
    UnhandledInTable,           // a name declared unhandled that the table handles
    UnhandledNotInManifest,     // a name declared unhandled that the manifest does not list
};

namespace detail {
constexpr bool listed(std::string_view name, std::span<const std::string_view> list) {
    for (std::string_view item : list)
        if (item == name) return true;
    return false;
}
}  // namespace detail

// The first disagreement between the dispatcher's `table`, the `manifest`'s
// commands and the names the manifest lists on purpose without a body
// (`unhandled`), or none.
constexpr CommandListMismatch compare_command_lists(std::span<const std::string_view> table,
                                                    std::span<const std::string_view> manifest,
                                                    std::span<const std::string_view> unhandled) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (detail::listed(table[i], table.subspan(i + 1))) return CommandListMismatch::DuplicateInTable;
    for (std::string_view name : table)
        if (!detail::listed(name, manifest)) return CommandListMismatch::NotInManifest;
    for (std::string_view name : unhandled) {
        if (detail::listed(name, table)) return CommandListMismatch::UnhandledInTable;
        if (!detail::listed(name, manifest)) return CommandListMismatch::UnhandledNotInManifest;
    }
    for (std::string_view name : manifest)
        if (!detail::listed(name, table) && !detail::listed(name, unhandled)) return CommandListMismatch::NotInTable;
    return CommandListMismatch::None;
}

}  // namespace quennet
