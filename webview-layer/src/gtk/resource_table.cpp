#include "resource_table.hpp"

#include <typeindex>

#include "app_state.hpp"

namespace wvl::detail {

Rid ResourceTable::add(std::shared_ptr<Resource> r) {
    if (r->rid == 0) r->rid = next_++;
    Rid rid = r->rid;
    items_[rid] = std::move(r);
    return rid;
}

bool ResourceTable::close(Rid rid) { return items_.erase(rid) > 0; }

base::Result<std::shared_ptr<Resource>, std::string> ResourceTable::get(Rid rid) const {
    auto it = items_.find(rid);
    if (it == items_.end()) return base::err("resource " + std::to_string(rid) + " not found");
    return it->second;
}

ResourceTable& resources_of(AppState& app) {
    // Kept with the application's managed values under a type of the layer's
    // own, which no program can name.
    std::lock_guard lock(app.state_mutex);
    auto& slot = app.managed[std::type_index(typeid(ResourceTable))];
    if (!slot) slot = std::make_shared<ResourceTable>();
    return *static_cast<ResourceTable*>(slot.get());
}

}  // namespace wvl::detail
