// Objects that pages hold by number: images, menus and menu items. A page
// gets a resource id (rid) when it creates one and names it in later calls;
// "plugin:resources|close" drops it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wvl {
struct AppState;
}

namespace wvl::detail {

using Rid = std::uint64_t;

struct Resource {
    virtual ~Resource() = default;
    // What it is, for error texts: "image", "menu item", ...
    virtual std::string_view kind_name() const = 0;
    Rid rid = 0;  // the id it was first held under; 0 before
};

class ResourceTable {
public:
    // Holds `r` under a new id (or under its own, when it had one and was closed).
    Rid add(std::shared_ptr<Resource> r);
    // Drops the table's reference; false when nothing is held under `rid`.
    bool close(Rid rid);
    std::size_t size() const { return items_.size(); }

    base::Result<std::shared_ptr<Resource>, std::string> get(Rid rid) const;

    // The resource as a T: "resource N not found" / "resource N is not a KIND".
    template <class T>
    base::Result<std::shared_ptr<T>, std::string> get_as(Rid rid, std::string_view want) const {
        auto r = get(rid);
        if (!r) return base::err(std::move(r.error()));
        auto typed = std::dynamic_pointer_cast<T>(*r);
        if (!typed) return base::err("resource " + std::to_string(rid) + " is not " + std::string(want));
        return typed;
    }

private:
    std::map<Rid, std::shared_ptr<Resource>> items_;
    Rid next_ = 1;
};

// The application's table, made on first use.
ResourceTable& resources_of(AppState& app);

}  // namespace wvl::detail
